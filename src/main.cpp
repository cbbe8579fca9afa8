// orvo-character: installs and manages user-made characters. The front end does all the work.
#include <iostream>
#include <string>
#include <vector>

#include "manager/front_end.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return orvo::manager::run_front_end(args, std::cout, std::cerr);
}
