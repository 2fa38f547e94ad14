# The outside packages the build uses, each found once for the whole tree.
find_package(GTest REQUIRED)
find_package(JPEG REQUIRED)
# Glyphs of gdi32's text.
find_package(Freetype REQUIRED)
# PNG files of drawn pixels that tests write to look at.
find_package(PNG REQUIRED)
