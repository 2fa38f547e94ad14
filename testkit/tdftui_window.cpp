#include "testkit/tdftui_window.h"

#include <vector>

#include "platform/win32/gdiplus/tests/gdiplus_test_images.h"
#include "testkit/condition_poll.h"
#include "build_tree_path.h"

namespace tdlink::testing::tdftui {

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

size_t TimesSaid(const StartedProgram& program, const std::string& text) {
  size_t times = 0;
  for (const std::string& line : program.DebugOutput()) times += line.find(text) != std::string::npos ? 1 : 0;
  return times;
}

bool LinkUpHandled(const StartedProgram& program, size_t linkUps) {
  return PollUntil([&] { return TimesSaid(program, " Local Speed = [") >= linkUps; }, kDeadline);
}

HWND StartWithSkin(platform::machine::ScenarioContext& context, std::unique_ptr<StartedProgram>* program,
                   const std::string& browsingPlaces) {
  std::string error;
  if (InstallProgram(TDFTUI_PROGRAM_FILE, "TdftUI.exe", &error).empty()) {
    context.Fail(error);
    return nullptr;
  }
  if (!WriteSkin(browsingPlaces)) {
    context.Fail("no skin written");
    return nullptr;
  }
  *program = std::make_unique<StartedProgram>(u"\"C:\\Program Files\\TD\\TdftUI.exe\"");
  HWND window = WaitForWindowByTitle(kMainWindowTitle, kDeadline);
  if (window == nullptr) context.Fail("no main window");
  return window;
}

bool EndWithClose(StartedProgram& program) {
  StartedProgram closer(u"\"C:\\Program Files\\TD\\TdftUI.exe\" Close");
  return closer.ExitCode(kGenerousMilliseconds) != 0xFFFFFFFFu && program.ExitCode(kGenerousMilliseconds) != 0xFFFFFFFFu;
}

}  // namespace tdlink::testing::tdftui
