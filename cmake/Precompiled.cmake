# Precompiled headers: one target makes them, the others reuse them
# (target_precompile_headers REUSE_FROM), so each is compiled once per build
# folder. A target may reuse them only when it defines every macro they were
# made with the same way (the compiler says so otherwise, -Winvalid-pch):
# they are made with Qt Core's definitions, which every target here has.

option(PHONEBOOK_PCH "Compile over precompiled headers" ON)

# phonebook_precompiled(TARGET HEADER [INCLUDES dir...]): TARGET makes HEADER
# with Qt Core's definitions and include folders, and these besides.
function(phonebook_precompiled target header)
  cmake_parse_arguments(P "" "" "INCLUDES" ${ARGN})
  add_library(${target} STATIC ${PROJECT_SOURCE_DIR}/cmake/Precompiled.cpp)
  target_link_libraries(${target} PRIVATE Qt6::Core)
  target_include_directories(${target} PRIVATE ${P_INCLUDES})
  target_precompile_headers(${target} PRIVATE ${header})
endfunction()

# phonebook_moc_collection_plain(TARGET): AUTOMOC's collection file
# (mocs_compilation.cpp) compiles without the precompiled headers. It is empty
# wherever the sources include their own moc output (every test does, and all
# but three libraries), and loading the headers (150 to 220 MB) cost each
# empty compilation half a second, for about ninety targets in each build;
# where it does hold moc output (platform_db, platform_ui, forms) it takes
# about a second longer.
function(phonebook_moc_collection_plain target)
  get_target_property(automoc ${target} AUTOMOC)
  if(automoc)
    get_target_property(binary_dir ${target} BINARY_DIR)
    set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
      TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# phonebook_reuse_precompiled(TARGET DIR...): every library and program
# defined in the folders, and below them, compiles over TARGET's headers.
function(phonebook_reuse_precompiled owner)
  foreach(dir ${ARGN})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      get_target_property(links ${target} LINK_LIBRARIES)
      # Not those on GLib's headers (libsecret, Pango, found by pkg-config):
      # they come with -pthread's _REENTRANT, which the headers were not made
      # with, and name members after words Qt's headers define (signals).
      # A library found by pkg-config without them (libxlsxwriter) is no bar
      # where its target is seen here (made GLOBAL); one not seen is taken
      # to be on them.
      if(links MATCHES "PkgConfig::")
        set(on_glib FALSE)
        foreach(link ${links})
          if(NOT link MATCHES "^PkgConfig::")
            continue()
          endif()
          if(NOT TARGET ${link})
            set(on_glib TRUE)
            continue()
          endif()
          get_target_property(options ${link} INTERFACE_COMPILE_OPTIONS)
          get_target_property(includes ${link} INTERFACE_INCLUDE_DIRECTORIES)
          if(options MATCHES "-pthread" OR includes MATCHES "glib")
            set(on_glib TRUE)
          endif()
        endforeach()
        if(on_glib)
          continue()
        endif()
      endif()
      if(NOT target STREQUAL owner AND type MATCHES "^(EXECUTABLE|STATIC_LIBRARY)$")
        target_precompile_headers(${target} REUSE_FROM ${owner})
        phonebook_moc_collection_plain(${target})
      endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    if(subdirs)
      phonebook_reuse_precompiled(${owner} ${subdirs})
    endif()
  endforeach()
endfunction()
