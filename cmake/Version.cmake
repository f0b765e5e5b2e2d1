# The version of the programs comes from project(quilop VERSION ...) alone:
# the platform library hands it to the code (platform/version.h), --version
# prints it, and the package bears it (cmake/Package.cmake).
target_compile_definitions(quilop_platform PRIVATE QUILOP_VERSION="${PROJECT_VERSION}")
