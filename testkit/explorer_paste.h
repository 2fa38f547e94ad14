// What Explorer does for a program's user who copies and pastes files: local files copied onto the
// clipboard (CF_HDROP, as Explorer's Copy puts them there), and a paste of remote items that a
// program has offered on the clipboard into a local folder, which the system's drop handler
// reports to the window titled `programWindowTitle` with the drop-folder handshake: the folder as a
// WM_COPYDATA text (dwData 0, UTF-16 without terminator), then the ready message posted.
#pragma once

#include <string>
#include <vector>

#include "platform/base/windows_types.h"

namespace tdlink::testing {

constexpr UINT kDropFolderReady = 0x0403;

// The clipboard holds `paths` (absolute Windows paths) and nothing else; false when it could not
// be opened or set.
bool CopyFilesToClipboard(const std::vector<std::u16string>& paths);

// The paste into `folder` (an absolute Windows path): false when no window has the title or the
// messages did not go.
bool PasteOfferInto(const std::u16string& programWindowTitle, const std::u16string& folder);

}  // namespace tdlink::testing
