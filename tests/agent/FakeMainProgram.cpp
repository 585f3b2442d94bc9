// A stand-in for the main program in fixture bundles: appends one line per start to the file
// named by HL_FAKE_MAIN_RECORD (its arguments and the background variable), then stays for
// HL_FAKE_MAIN_STAY_MS milliseconds.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::string line = "start";
    for (int i = 1; i < argc; ++i)
        line += std::string(" arg=") + argv[i];
    const char* background = std::getenv("HARROWLIGHT_BACKGROUND_LAUNCH");
    line += std::string(" env=") + (background ? background : "<unset>");
    if (const char* record = std::getenv("HL_FAKE_MAIN_RECORD")) {
        if (FILE* out = std::fopen(record, "a")) {
            std::fprintf(out, "%s\n", line.c_str());
            std::fclose(out);
        }
    }
    if (const char* stay = std::getenv("HL_FAKE_MAIN_STAY_MS"))
        ::usleep(useconds_t(std::atoi(stay)) * 1000);
    return 0;
}
