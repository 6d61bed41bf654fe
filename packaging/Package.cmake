# The Debian package: CPack's DEB generator over the install rules. Its
# library dependencies come from dpkg-shlibdeps; what the libraries cannot
# tell is added by hand: the fonts the windows name, and Qt's platform
# plugins, without which no window opens (they are loaded at run time, so
# dpkg-shlibdeps cannot see them).

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME phonebook)
set(CPACK_PACKAGE_VENDOR "phonebook maintainers")
set(CPACK_PACKAGE_CONTACT "${PHONEBOOK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small phone book with a Persian interface")
set(CPACK_PACKAGE_DESCRIPTION "A desktop phone book with a Persian, right-to-left interface. It keeps
entries of a telephone number, a first name, a family name and an address
in one SQLite file, bank.db, and searches them by first name, family name
or address, exactly or by prefix, treating Persian and Arabic letters and
digits alike. The table tool phonebook-db makes and checks such files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PHONEBOOK_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-farsiweb, fonts-freefarsi, fonts-dejavu-core, qt6-qpa-plugins")
# The menu entry's print action writes into the documents folder xdg-user-dir
# names and shows the PDF with xdg-open; without them it falls back to Qt's
# idea of the folder and says where the file is.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, xdg-user-dirs")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
