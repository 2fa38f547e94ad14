#include "programs/TdftUI/tests/tdftui_link_fixture.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/base/utf16_text.h"
#include "platform/machine/screenshot.h"
#include "testkit/condition_poll.h"
#include "build_tree_path.h"

namespace tdftui_link_test {

using tdlink::testing::PollUntil;

bool WriteFileText(const std::u16string& path, const std::string& text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == text.size();
}

namespace {

bool WriteFileBytes(const std::u16string& path, const std::vector<BYTE>& bytes) {
  return WriteFileText(path, std::string(bytes.begin(), bytes.end()));
}

}  // namespace

bool WriteSkin(const std::string& browsingPlaces) {
  auto bodyOf = [](int width, int height) {
    gdiplus_test::Pixels body;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) body.push_back(x < kKeyedColumns ? kKey : kBody);
    }
    return body;
  };
  const std::u16string skin = u"C:\\Program Files\\TD\\UI\\Default\\TDFT\\";
  const gdiplus_test::Pixels green(kLogoSize * kLogoSize, kGreenLogo), blue(kLogoSize * kLogoSize, kBlueLogo);
  const gdiplus_test::Pixels usb3(kLogoSize * kLogoSize, kUsb3Logo), usb2(kLogoSize * kLogoSize, kUsb2Logo);
  const std::u16string folder = u"C:\\Program Files\\TD\\";
  CreateDirectoryW((folder + u"UI").c_str(), nullptr);
  CreateDirectoryW((folder + u"UI\\Default").c_str(), nullptr);
  CreateDirectoryW(skin.c_str(), nullptr);
  if (!WriteFileBytes(skin + u"Fbody.bmp",
                      gdiplus_test::EncodeBmp(bodyOf(kSkinWidth, kSkinHeight), kSkinWidth, kSkinHeight, 24, false)) ||
      !WriteFileBytes(skin + u"Fbody2.bmp",
                      gdiplus_test::EncodeBmp(bodyOf(kLargeWidth, kLargeHeight), kLargeWidth, kLargeHeight, 24, false)) ||
      !WriteFileBytes(skin + u"VQLogo-green.png", gdiplus_test::EncodePng(green, kLogoSize, kLogoSize, true)) ||
      !WriteFileBytes(skin + u"VQLogo-blue.png", gdiplus_test::EncodePng(blue, kLogoSize, kLogoSize, true)) ||
      !WriteFileBytes(skin + u"U3.png", gdiplus_test::EncodePng(usb3, kLogoSize, kLogoSize, true)) ||
      !WriteFileBytes(skin + u"U2.png", gdiplus_test::EncodePng(usb2, kLogoSize, kLogoSize, true)))
    return false;
  // The secondary dialogs' bodies: the copy-progress, replace and message dialogs.
  const gdiplus_test::Pixels dialogBody(kDialogWidth * kDialogHeight, kBody);
  for (const char16_t* name : {u"pbody1.png", u"pbody2.png", u"pbody3.png"}) {
    if (!WriteFileBytes(skin + name, gdiplus_test::EncodePng(dialogBody, kDialogWidth, kDialogHeight, true))) return false;
  }
  std::string brands = "[Common]\r\nUI_LANG=ENU\r\n";
  for (const char* brand : {"0", "1001"})
    brands += std::string("[") + brand + "]\r\nUI_NAME=Default\r\nUI_TDFT_PATH=TDFT\r\n";
  return WriteFileText(folder + u"UxS.dat", brands) &&
         WriteFileText(folder + u"UI\\Default\\tduis.dat", "[ENU]\r\nMAIN_WINDOW_SW=" + std::to_string(kSkinWidth) +
                                                               "\r\nMAIN_WINDOW_SH=" + std::to_string(kSkinHeight) +
                                                               "\r\nMAIN_WINDOW_LW=360\r\nMAIN_WINDOW_LH=240\r\n"
                                                               "VQLOGO_BTN_SX=260\r\nVQLOGO_BTN_SY=10\r\n"
                                                               "VQLOGO_BTN_SW=20\r\nVQLOGO_BTN_SH=20\r\nREMOTE_TITLE_NAME=Remote:\r\n"
                                                               "USB_SX=230\r\nUSB_SY=10\r\nUSB_SW=20\r\nUSB_SH=20\r\n"
                                                               "REMOTE_TITLE_NAME_SX=70\r\nREMOTE_TITLE_NAME_SY=60\r\n"
                                                               "REMOTE_TITLE_NAME_SW=200\r\nREMOTE_TITLE_NAME_SH=20\r\n"
                                                               "REMOTE_TITLE_NAME_LX=80\r\nREMOTE_TITLE_NAME_LY=70\r\n"
                                                               "REMOTE_TITLE_NAME_LW=250\r\nREMOTE_TITLE_NAME_LH=20\r\n"
                                                               + browsingPlaces);
}

bool IsCentred(HWND window, int width, int height) {
  RECT place{};
  GetWindowRect(window, &place);
  LONG x = GetSystemMetrics(SM_CXSCREEN) / 2 - width / 2, y = GetSystemMetrics(SM_CYSCREEN) / 2 - height / 2;
  return place.left == x && place.top == y && place.right - place.left == width && place.bottom - place.top == height;
}

std::string PlaceOf(HWND window) {
  RECT place{};
  GetWindowRect(window, &place);
  return std::to_string(place.left) + "," + std::to_string(place.top) + " " + std::to_string(place.right - place.left) +
         "x" + std::to_string(place.bottom - place.top);
}

std::string Hex(uint32_t pixel) {
  char text[16];
  snprintf(text, sizeof text, "%06X", static_cast<unsigned>(pixel & 0xFFFFFF));
  return std::string(text);
}

std::string SpeedLogoColour(HWND window) {
  std::string seen;
  PollUntil(
      [&] {
        RECT place{};
        GetWindowRect(window, &place);
        seen = Hex(platform::machine::CaptureScreen().At(place.left + kSpeedLogoAt.x + kLogoSize / 2,
                                                         place.top + kSpeedLogoAt.y + kLogoSize / 2));
        return seen == Hex(kUsb3Logo) || seen == Hex(kUsb2Logo);
      },
      kDeadline);
  return seen;
}

size_t TimesSaid(const StartedProgram& program, const std::string& text) {
  size_t times = 0;
  for (const std::string& line : program.DebugOutput()) times += line.find(text) != std::string::npos ? 1 : 0;
  return times;
}

bool LinkUpHandled(const StartedProgram& program, size_t linkUps) {
  return PollUntil([&] { return TimesSaid(program, " Local Speed = [") >= linkUps; }, kDeadline);
}

std::string TextOf(HWND window, UINT id) {
  WCHAR text[64] = {};
  GetDlgItemTextW(window, static_cast<int>(id), text, 64);
  std::string utf8;
  platform::Utf16ToUtf8(text, utf8);
  return utf8;
}

HWND StartWithSkin(ScenarioContext& context, std::unique_ptr<StartedProgram>* program,
                   const std::string& browsingPlaces) {
  std::string error;
  if (tdlink::testing::InstallProgram(TDFTUI_PROGRAM_FILE, "TdftUI.exe", &error).empty()) {
    context.Fail(error);
    return nullptr;
  }
  if (!WriteSkin(browsingPlaces)) {
    context.Fail("no skin written");
    return nullptr;
  }
  *program = std::make_unique<StartedProgram>(u"\"C:\\Program Files\\TD\\TdftUI.exe\"");
  HWND window = tdlink::testing::WaitForWindowByTitle(u"KVT-TDFT", kDeadline);
  if (window == nullptr) context.Fail("no main window");
  return window;
}


bool EndWithClose(StartedProgram& program) {
  StartedProgram closer(u"\"C:\\Program Files\\TD\\TdftUI.exe\" Close");
  return closer.ExitCode(kGenerousMilliseconds) != 0xFFFFFFFFu && program.ExitCode(kGenerousMilliseconds) != 0xFFFFFFFFu;
}

HWND CopyProgressDialogOf(DWORD processId) {
  constexpr int kCopyingElapsed = 1019;  // the progress dialog's elapsed-time text
  struct Search {
    DWORD processId;
    HWND found;
  } search{processId, nullptr};
  EnumWindows(
      [](HWND window, LPARAM parameter) -> BOOL {
        auto* search = reinterpret_cast<Search*>(parameter);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner != search->processId || !IsWindowVisible(window) || GetDlgItem(window, kCopyingElapsed) == nullptr)
          return TRUE;
        search->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool SomeoneListensOn(unsigned port) {
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream lines(table);
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      size_t colon = local.rfind(':');
      if (state == "0A" && colon != std::string::npos && std::stoul(local.substr(colon + 1), nullptr, 16) == port)
        return true;
    }
  }
  return false;
}

bool WriteTcpSettings(bool listens) {
  CreateDirectoryW(u"C:\\Program Files", nullptr);
  CreateDirectoryW(u"C:\\Program Files\\TD", nullptr);
  const char16_t* settings = u"C:\\Program Files\\TD\\tdft.dat";
  bool written = WritePrivateProfileStringW(u"Common", u"USB", u"0", settings) &&
                 WritePrivateProfileStringW(u"Common", u"SERVER", listens ? u"1" : u"0", settings);
  struct Octet {
    const char16_t* key;
    const char16_t* value;
  };
  for (const Octet& octet : {Octet{u"IP1", u"127"}, Octet{u"IP2", u"0"}, Octet{u"IP3", u"0"}, Octet{u"IP4", u"1"}}) {
    if (!listens) written = written && WritePrivateProfileStringW(u"Common", octet.key, octet.value, settings);
  }
  return written;
}

}  // namespace tdftui_link_test
