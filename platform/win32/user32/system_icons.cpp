#include "system_icons.h"

#include <cmath>

#include "../../base/resource_ids.h"

namespace platform::win32::user32 {
namespace {

// A picture is a function from a point of the unit square (u right, v down) to a colour
// (0xAARRGGBB; alpha 0 where nothing is drawn).
using Picture = DWORD (*)(double u, double v);

constexpr DWORD kNothing = 0;
constexpr DWORD kWhite = 0xFFFFFFFF;
constexpr DWORD kBlack = 0xFF000000;
constexpr DWORD kRed = 0xFFE81123;
constexpr DWORD kBlue = 0xFF1E78D7;
constexpr DWORD kYellow = 0xFFFFC83D;
constexpr DWORD kGreen = 0xFF7FBA00;
constexpr DWORD kGrey = 0xFF7A7A7A;
constexpr DWORD kTitleBlue = 0xFF2B579A;

bool InDisc(double u, double v, double cu, double cv, double r) {
  return (u - cu) * (u - cu) + (v - cv) * (v - cv) <= r * r;
}
bool InBox(double u, double v, double left, double top, double right, double bottom) {
  return u >= left && u <= right && v >= top && v <= bottom;
}

DWORD Error(double u, double v) {
  if (!InDisc(u, v, 0.5, 0.5, 0.46)) return kNothing;
  double du = u - 0.5;
  double dv = v - 0.5;
  bool arm = std::fabs(du - dv) < 0.075 || std::fabs(du + dv) < 0.075;
  return arm && std::fabs(du) < 0.21 && std::fabs(dv) < 0.21 ? kWhite : kRed;
}

DWORD Information(double u, double v) {
  if (!InDisc(u, v, 0.5, 0.5, 0.46)) return kNothing;
  bool letter = InDisc(u, v, 0.5, 0.28, 0.065) || InBox(u, v, 0.44, 0.41, 0.56, 0.76);
  return letter ? kWhite : kBlue;
}

DWORD Question(double u, double v) {
  if (!InDisc(u, v, 0.5, 0.5, 0.46)) return kNothing;
  // The hook: the top and right of a ring, then a short stem and the dot.
  double ring = std::hypot(u - 0.5, v - 0.37);
  bool hook = ring >= 0.1 && ring <= 0.17 && (v <= 0.37 || (u >= 0.5 && v <= 0.47));
  bool stem = InBox(u, v, 0.445, 0.46, 0.555, 0.6);
  bool dot = InDisc(u, v, 0.5, 0.72, 0.065);
  return hook || stem || dot ? kWhite : kBlue;
}

DWORD Warning(double u, double v) {
  // A triangle from (0.5, 0.06) down to (0.04, 0.92) and (0.96, 0.92).
  if (v < 0.06 || v > 0.92) return kNothing;
  double halfWidth = (v - 0.06) / 0.86 * 0.46;
  if (std::fabs(u - 0.5) > halfWidth) return kNothing;
  bool mark = InBox(u, v, 0.45, 0.34, 0.55, 0.66) || InDisc(u, v, 0.5, 0.78, 0.055);
  return mark ? kBlack : kYellow;
}

DWORD Application(double u, double v) {
  if (!InBox(u, v, 0.06, 0.12, 0.94, 0.88)) return kNothing;
  if (!InBox(u, v, 0.1, 0.16, 0.9, 0.84)) return kGrey;
  return v < 0.28 ? kTitleBlue : kWhite;
}

DWORD Logo(double u, double v) {
  bool left = u >= 0.1 && u <= 0.47;
  bool right = u >= 0.53 && u <= 0.9;
  bool top = v >= 0.1 && v <= 0.47;
  bool bottom = v >= 0.53 && v <= 0.9;
  if (left && top) return kRed;
  if (right && top) return kGreen;
  if (left && bottom) return kBlue;
  if (right && bottom) return kYellow;
  return kNothing;
}

DWORD Shield(double u, double v) {
  bool upper = InBox(u, v, 0.15, 0.08, 0.85, 0.55);
  bool point = v > 0.55 && v <= 0.94 && std::fabs(u - 0.5) <= 0.35 * (0.94 - v) / 0.39;
  if (!upper && !point) return kNothing;
  return (u < 0.5) == (v < 0.5) ? kBlue : kYellow;
}

Picture PictureOf(WORD id) {
  switch (id) {
    case 32512: return Application;
    case 32513: return Error;
    case 32514: return Question;
    case 32515: return Warning;
    case 32516: return Information;
    case 32517: return Logo;
    case 32518: return Shield;
    default: return nullptr;
  }
}

// A pixel as the average of 4 x 4 samples of the picture over it, in straight alpha.
DWORD Sampled(Picture picture, LONG x, LONG y, LONG size) {
  constexpr int kSamples = 4;
  double a = 0;
  double r = 0;
  double g = 0;
  double b = 0;
  for (int sy = 0; sy < kSamples; ++sy) {
    for (int sx = 0; sx < kSamples; ++sx) {
      double u = (x + (sx + 0.5) / kSamples) / size;
      double v = (y + (sy + 0.5) / kSamples) / size;
      DWORD color = picture(u, v);
      double alpha = (color >> 24) / 255.0;
      a += alpha;
      r += alpha * (color >> 16 & 0xFF);
      g += alpha * (color >> 8 & 0xFF);
      b += alpha * (color & 0xFF);
    }
  }
  if (a == 0) return 0;
  auto channel = [a](double sum) { return static_cast<DWORD>(std::lround(sum / a)); };
  auto alpha = static_cast<DWORD>(std::lround(a / (kSamples * kSamples) * 255));
  return alpha << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
}

}  // namespace

bool SystemIconImage(WORD id, LONG size, IconImage* image) {
  Picture picture = PictureOf(id);
  if (picture == nullptr || size <= 0 || size > 256) return false;
  *image = IconImage::Blank(size, size);
  for (LONG y = 0; y < size; ++y) {
    for (LONG x = 0; x < size; ++x) image->pixels[image->Index(x, y)] = Sampled(picture, x, y, size);
  }
  image->alpha = true;
  image->mask = MaskOfAlpha(image->pixels);
  return true;
}

}  // namespace platform::win32::user32
