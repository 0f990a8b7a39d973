// process_child CODE [ARGUMENT...]: prints each argument on a line of its
// own between brackets and then PROCESS_CHILD_SETTING, copies its standard
// input to standard error, and exits with CODE (which may be negative).
// Its standard streams keep the mode they arrive in.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    for (int i = 2; i < argc; ++i) std::printf("[%s]\n", argv[i]);
    if (const char* setting = std::getenv("PROCESS_CHILD_SETTING")) std::printf("setting %s\n", setting);
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) std::fwrite(buffer, 1, got, stderr);
    std::fflush(nullptr);
    std::exit(std::atoi(argv[1]));
}
