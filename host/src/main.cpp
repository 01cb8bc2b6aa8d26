#include "shell/startup.hpp"

int main(int argc, char** argv) { return marlix::start_application(argc, argv); }
