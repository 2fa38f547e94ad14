#include "dialog_owner.h"

#include <atomic>

namespace {

std::atomic<IDialogOwner*> g_owner{nullptr};

}  // namespace

void SetDialogOwner(IDialogOwner* owner) { g_owner.store(owner); }

IDialogOwner* DialogOwner() { return g_owner.load(); }
