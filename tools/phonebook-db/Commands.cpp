#include "tools/phonebook-db/Command.h"

namespace phonebook::tool {

// One function per command, each in its own file.
Command createCommand();
Command checkCommand();
Command indexCommand();
Command importCommand();
Command exportCommand();
Command backupCommand();
Command syncCommand();

std::span<const Command> commands()
{
    static const Command all[] = {
        createCommand(),
        checkCommand(),
        indexCommand(),
        importCommand(),
        exportCommand(),
        backupCommand(),
        syncCommand(),
    };
    return all;
}

} // namespace phonebook::tool
