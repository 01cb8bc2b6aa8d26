/*
 * Sets the heap policy before start_application runs, then returns that call's result as the exit
 * code.
 */
#include "base/heap_policy.hpp"
#include "shell/startup.hpp"

int main(int argc, char** argv) {
    marlix::keep_freed_memory_for_reuse();
    return marlix::start_application(argc, argv);
}
