#include "tools/phonebook-db/Command.h"

namespace phonebook::tool {

// One function per command, each in its own file.
Command createCommand();
Command checkCommand();
Command indexCommand();

std::span<const Command> commands()
{
    static const Command all[] = {
        createCommand(),
        checkCommand(),
        indexCommand(),
    };
    return all;
}

} // namespace phonebook::tool
