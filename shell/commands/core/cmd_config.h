#pragma once
// "config": lists the user's settings, shows one, or sets one and saves the
// settings file. Works without a connection. Messages go to the shell's
// output, so a ">" on the line does not take them; a setting asked for that
// has no value is an ERROR line.

#include <string>

#include "shell/argument.h"
#include "shell/cmd.h"

namespace orvane_admin {

class cmd_config : public cmd {
public:
    inline static const std::string cmd_set{"set"};
    inline static const std::string cmd_get{"get"};
    inline static const std::string cmd_list{"list"};

    explicit cmd_config(shell& env);
    ~cmd_config() override;
    bool run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
             const argv& args) override;

private:
    required_argument<std::string, mandatory_value> command_;
    required_argument<std::string, mandatory_value> variable_;
    required_argument<std::string, mandatory_value> value_;
};

} // namespace orvane_admin
