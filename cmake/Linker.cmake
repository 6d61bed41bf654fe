# Programs and tests are linked with LLVM's lld where it is installed
# (scripts/setup test installs it): a build links some seventy executables
# against Qt, and lld links each in about half the time of the default
# linker (0.20 s against 0.44 s for tst_sync, more for the sanitizer
# build's larger objects). The output is an ordinary ELF program either way.

option(PHONEBOOK_LLD "Link with lld where it is installed" ON)

if(PHONEBOOK_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld PHONEBOOK_HAVE_LLD)
  if(PHONEBOOK_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
