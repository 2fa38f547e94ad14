# The outside packages the build uses, each found once for the whole tree.
find_package(GTest REQUIRED)
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
find_package(X11 REQUIRED)
