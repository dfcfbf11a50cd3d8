// treld, the trel database server.
#include <string>
#include <vector>

#include "treld/served_server.h"
#include "treld/treld_main.h"
#include "trel/rfx.h"

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv, argv + argc);
    trel::init();
    return trel::treld::treld_main(args, trel::treld::database_server_backend());
}
