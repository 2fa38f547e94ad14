#include "testkit/tdftui_window.h"

#include <utility>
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

// Where the secondary dialogs' texts go: in the panel, clear of the title band and the buttons.
constexpr const char* kDialogTextPlaces =
    "UI_DIALOG_COPY_INFO_X=81\r\nUI_DIALOG_COPY_INFO_Y=96\r\nUI_DIALOG_COPY_INFO_W=520\r\nUI_DIALOG_COPY_INFO_H=60\r\n"
    "UI_DIALOG_INFO_INFO_X=60\r\nUI_DIALOG_INFO_INFO_Y=90\r\nUI_DIALOG_INFO_INFO_W=520\r\nUI_DIALOG_INFO_INFO_H=90\r\n"
    "UI_DIALOG_CREATE_FOLDER_INFO_X=60\r\nUI_DIALOG_CREATE_FOLDER_INFO_Y=90\r\nUI_DIALOG_CREATE_FOLDER_INFO_W=300\r\n"
    "UI_DIALOG_CREATE_FOLDER_INFO_H=20\r\n"
    "UI_DIALOG_DELETE_INFO_X=60\r\nUI_DIALOG_DELETE_INFO_Y=90\r\nUI_DIALOG_REEPLACE_INFO_X=60\r\n"
    "UI_DIALOG_REEPLACE_INFO_Y=90\r\nUI_DIALOG_LOADING_INFO_X=81\r\nUI_DIALOG_LOADING_INFO_Y=110\r\n";

// A dialog body: the title band over the panel.
gdiplus_test::Pixels DialogBody() {
  gdiplus_test::Pixels body;
  for (int y = 0; y < kDialogHeight; ++y) {
    for (int x = 0; x < kDialogWidth; ++x) body.push_back(y < kDialogBandHeight ? kBody : kDialogPanel);
  }
  return body;
}

// A button's picture: `fill` with `label` written across its middle in white.
gdiplus_test::Pixels LabelledPicture(const char16_t* label, int width, int height, COLORREF fill) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // rows top down, as the pixels are listed
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP picture = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  gdiplus_test::Pixels pixels;
  if (dc != nullptr && picture != nullptr && bits != nullptr) {
    HGDIOBJ previous = SelectObject(dc, picture);
    RECT all{0, 0, width, height};
    HBRUSH brush = CreateSolidBrush(fill);
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    DrawTextW(dc, label, -1, &all, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    GdiFlush();
    const auto* words = static_cast<const uint32_t*>(bits);
    for (int i = 0; i < width * height; ++i) pixels.push_back(0xFF000000u | (words[i] & 0xFFFFFFu));
    SelectObject(dc, previous);
  }
  if (picture != nullptr) DeleteObject(picture);
  if (dc != nullptr) DeleteDC(dc);
  return pixels;
}

// The three pictures of a button or close box at `stem` ("<skin>button\ENU\cancel"): normal, a
// lighter hover and a darker press.
bool WriteButtonPictures(const std::u16string& stem, const char16_t* label, int width, int height) {
  const std::pair<const char16_t*, COLORREF> states[] = {
      {u"_normal.png", RGB(40, 110, 190)}, {u"_hover.png", RGB(70, 140, 220)}, {u"_pressed.png", RGB(20, 70, 130)}};
  for (const auto& [suffix, fill] : states) {
    const gdiplus_test::Pixels pixels = LabelledPicture(label, width, height, fill);
    if (pixels.empty() || !WriteFileBytes(stem + suffix, gdiplus_test::EncodePng(pixels, width, height, true)))
      return false;
  }
  return true;
}

// The secondary dialogs' bodies and background bitmaps, their buttons (the folder the dialogs
// name "button" or "Button" is the same one here, names being case-blind) and close boxes.
bool WriteDialogSkin(const std::u16string& skin) {
  const gdiplus_test::Pixels body = DialogBody();
  for (const char16_t* number : {u"1", u"2", u"3"}) {
    const std::u16string name = skin + u"pbody" + number;
    if (!WriteFileBytes(name + u".png", gdiplus_test::EncodePng(body, kDialogWidth, kDialogHeight, true)) ||
        !WriteFileBytes(name + u".bmp", gdiplus_test::EncodeBmp(body, kDialogWidth, kDialogHeight, 24, false)))
      return false;
  }
  const std::u16string buttons = skin + u"button\\";
  CreateDirectoryW(buttons.c_str(), nullptr);
  CreateDirectoryW((buttons + u"ENU").c_str(), nullptr);
  const std::pair<const char16_t*, const char16_t*> labels[] = {{u"cancel", u"Cancel"}, {u"ok", u"OK"},
                                                                {u"yes", u"Yes"},       {u"no", u"No"},
                                                                {u"delete", u"Delete All"}, {u"replace", u"Replace All"},
                                                                {u"retry", u"Retry"}};
  for (const auto& [stem, label] : labels) {
    if (!WriteButtonPictures(buttons + u"ENU\\" + stem, label, 116, 26)) return false;
  }
  return WriteButtonPictures(skin + u"close", u"x", 22, 22);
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
  if (!WriteDialogSkin(skin)) return false;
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
                                                               + kDialogTextPlaces + browsingPlaces);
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
