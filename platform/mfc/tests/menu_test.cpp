// CMenu: a popup loaded from the program's menu resource, tracked for its owner window, whose
// ON_UPDATE_COMMAND_UI handlers set the items' states as the popup opens and whose ON_COMMAND
// handler gets the choice; and the objects' hold on the menus they stand for.
#include <afxwin.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/kernel32/module_resources_control.h"
#include "testkit/shell_user.h"

namespace {

using tdlink::testing::ChooseMenuItem;
using tdlink::testing::DismissMenu;
using tdlink::testing::MenuDismissal;
using tdlink::testing::MenuItemView;
using tdlink::testing::MenuView;
using tdlink::testing::WaitForMenu;

constexpr std::chrono::seconds kDeadline{60};  // a deadline, never a pace
constexpr UINT kNodeMenu = 129;
constexpr WORD kDelete = 32773;
constexpr WORD kCopy = 32795;
constexpr WORD kPaste = 32797;

// Menu 129: one popup "NodeMenu" with Delete, a separator, Copy and Paste.
class NodeMenuResource {
 public:
  NodeMenuResource() {
    Put(0).Put(0);
    Put(MF_POPUP | MF_END).Text(u"NodeMenu");
    Put(0).Put(kDelete).Text(u"&Delete");
    Put(0).Put(0).Text(u"");
    Put(0).Put(kCopy).Text(u" Copy");
    Put(MF_END).Put(kPaste).Text(u"Paste");
    table_ = {{RT_MENU, MAKEINTRESOURCEW(kNodeMenu), 0, words_.data(), static_cast<DWORD>(words_.size() * 2)},
              {nullptr, nullptr, 0, nullptr, 0}};
    platform::win32::RegisterModuleResources(GetModuleHandleW(nullptr), table_.data());
  }
  ~NodeMenuResource() { platform::win32::RegisterModuleResources(GetModuleHandleW(nullptr), nullptr); }

 private:
  NodeMenuResource& Put(WORD word) {
    words_.push_back(word);
    return *this;
  }
  NodeMenuResource& Text(std::u16string_view text) {
    for (char16_t c : text) Put(c);
    return Put(0);
  }
  std::vector<WORD> words_;
  std::vector<TdModuleResource> table_;
};

// The owner: Paste is enabled by its update handler exactly when there is something to paste;
// Copy has no update handler and keeps the state the owner gave it before tracking.
class CMenuOwner : public CWnd {
 public:
  bool canPaste = false;
  std::vector<UINT> commands;

 protected:
  void OnUpdatePaste(CCmdUI* ui) { ui->Enable(canPaste ? TRUE : FALSE); }
  void OnPaste() { commands.push_back(kPaste); }
  void OnDelete() { commands.push_back(kDelete); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CMenuOwner, CWnd)
  ON_WM_INITMENUPOPUP()
  ON_UPDATE_COMMAND_UI(kPaste, &CMenuOwner::OnUpdatePaste)
  ON_COMMAND(kPaste, &CMenuOwner::OnPaste)
  ON_COMMAND(kDelete, &CMenuOwner::OnDelete)
END_MESSAGE_MAP()

// Tracks the node menu for an owner on a thread of its own, as the program's window thread
// would, and answers the commands its owner got.
std::vector<UINT> TrackNodeMenu(bool canPaste, const std::function<void(const MenuView&)>& user) {
  std::vector<UINT> commands;
  std::thread window([&] {
    CMenuOwner owner;
    owner.canPaste = canPaste;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, u"Owner", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr));
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(kNodeMenu));
    CMenu* node = menu.GetSubMenu(0);
    ASSERT_NE(node, nullptr);
    node->EnableMenuItem(kCopy, MF_BYCOMMAND | MF_GRAYED);
    node->TrackPopupMenu(TPM_LEFTBUTTON, 50, 50, &owner);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);  // the posted command
    commands = owner.commands;
    owner.DestroyWindow();
    CWnd::DeleteTempMap();
  });
  std::optional<MenuView> open = WaitForMenu(kDeadline);
  if (open) {
    user(*open);
  } else {
    ADD_FAILURE() << "no menu was tracked";
  }
  window.join();
  return commands;
}

const MenuItemView* ItemOf(const MenuView& menu, UINT id) {
  for (const MenuItemView& item : menu.items) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

TEST(Menus, UpdateHandlersSetTheItemsOfAPopupAsItOpensAndTheChoiceReachesTheOwner) {
  NodeMenuResource resource;
  struct Case {
    bool canPaste;
    bool pasteGrayed;
  } cases[] = {{true, false}, {false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.canPaste ? "something to paste" : "nothing to paste");
    std::vector<UINT> commands = TrackNodeMenu(c.canPaste, [&](const MenuView& open) {
      ASSERT_NE(ItemOf(open, kPaste), nullptr);
      EXPECT_EQ(ItemOf(open, kPaste)->Grayed(), c.pasteGrayed);
      EXPECT_TRUE(ItemOf(open, kCopy)->Grayed()) << "an item with no update handler keeps its state";
      EXPECT_FALSE(ItemOf(open, kDelete)->Grayed());
      EXPECT_EQ(ChooseMenuItem(open.menuWindow, c.canPaste ? kPaste : kDelete), "");
    });
    EXPECT_EQ(commands, std::vector<UINT>{c.canPaste ? kPaste : kDelete});
  }
  std::vector<UINT> none = TrackNodeMenu(true, [](const MenuView& open) {
    EXPECT_EQ(DismissMenu(open.menuWindow, MenuDismissal::Escape), "");
  });
  EXPECT_TRUE(none.empty()) << "a dismissed menu sends no command";
}

TEST(Menus, AnObjectDestroysItsMenuButATemporaryOneLeavesItsSubmenu) {
  NodeMenuResource resource;
  HMENU node = nullptr;
  {
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(kNodeMenu));
    EXPECT_FALSE(menu.LoadMenu(kNodeMenu)) << "an object holds one menu";
    CMenu* sub = menu.GetSubMenu(0);
    ASSERT_NE(sub, nullptr);
    node = sub->m_hMenu;
    EXPECT_EQ(CMenu::FromHandle(node), sub) << "the same temporary object until the clean-up";
    EXPECT_EQ(menu.GetSubMenu(1), nullptr) << "Delete opens no submenu";
    EXPECT_EQ(sub->CheckMenuItem(kCopy, MF_BYCOMMAND | MF_CHECKED), MF_UNCHECKED);
    EXPECT_EQ(sub->CheckMenuItem(kCopy, MF_BYCOMMAND | MF_UNCHECKED), MF_CHECKED) << "the previous check";
    EXPECT_EQ(sub->EnableMenuItem(99, MF_BYCOMMAND | MF_GRAYED), static_cast<UINT>(-1)) << "no such item";
    CString text;
    EXPECT_EQ(sub->GetMenuString(kCopy, text, MF_BYCOMMAND), 5);
    EXPECT_EQ(text, CString(u" Copy"));
    EXPECT_EQ(sub->GetMenuItemCount(), 4u);
    EXPECT_EQ(sub->GetMenuItemID(1), 0u) << "the separator";
    CWnd::DeleteTempMap();
    EXPECT_TRUE(IsMenu(node)) << "the clean-up leaves the submenu to its menu";
  }
  EXPECT_FALSE(IsMenu(node)) << "the menu went with its object, and its submenu with it";

  CMenu popup;
  ASSERT_TRUE(popup.CreatePopupMenu());
  HMENU kept = popup.Detach();
  EXPECT_EQ(CMenu::FromHandlePermanent(kept), nullptr);
  ASSERT_TRUE(popup.Attach(kept));
  EXPECT_EQ(CMenu::FromHandle(kept), &popup);
  EXPECT_TRUE(popup.DestroyMenu());
  EXPECT_FALSE(IsMenu(kept));
  EXPECT_EQ(popup.m_hMenu, nullptr);
}

}  // namespace
