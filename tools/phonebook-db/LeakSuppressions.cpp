// Built into the table tool only under AddressSanitizer (PHONEBOOK_SANITIZE).
//
// fontconfig loses a few hundred bytes while it parses its configuration
// files, once a process (Debian 12's 2.14); the printable directory is the
// tool's one user of it, through Pango. The memory is fontconfig's own and
// lost before any of ours is made, so the leak checker is told to pass over
// what fontconfig allocates, and nothing else.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

// And not to list what it passed over: the tool's standard error is its own.
extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}
