// trel, the shell of the trel database server.
#include "shell/trel_main.h"

int main(int argc, char** argv)
{
    return orvane_admin::trel_main(argc, argv);
}
