# The outside packages the build uses, each found once for the whole tree.
find_package(GTest REQUIRED)
find_package(JPEG REQUIRED)
# Glyphs of gdi32's text.
find_package(Freetype REQUIRED)
# PNG images: GDI+'s decoder, screenshots, and pictures tests write to look at.
find_package(PNG REQUIRED)
# The live viewer's X window.
find_package(X11 REQUIRED)
