# Read by cpack. The Debian packages' descriptions each begin with their own
# summary line; without the project's summary here, CPack does not put that
# one in front of both.
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
