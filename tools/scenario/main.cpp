// quavella-scenario [FILE|-]: runs a scenario in JSON Lines from FILE, or from standard input when
// FILE is missing or "-", against the simulated audio server, and prints each snapshot as one line.

#include "ScenarioRunner.h"

#include <csignal>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    using quavella::ScenarioRunner;
    // A closed output pipe then fails the write instead of killing the process, so the temporary home is removed.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc > 2) {
        std::cerr << "usage: quavella-scenario [FILE|-]\n";
        return ScenarioRunner::kBadInput;
    }
    const std::string name = argc == 2 ? argv[1] : "-";
    std::ifstream file;
    if (name != "-") {
        file.open(name);
        if (!file) {
            std::cerr << "cannot open " << name << "\n";
            return ScenarioRunner::kBadInput;
        }
    }
    try {
        return ScenarioRunner(name == "-" ? std::cin : file, std::cout, std::cerr).run();
    } catch (const std::exception& e) {
        std::cerr << "quavella-scenario: " << e.what() << "\n";
        return 1;
    }
}
