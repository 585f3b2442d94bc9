// A child program for the sampler's tests, copied into fixture bundles and folders so that its
// processes belong to them:
//   busy                      spins on one core until killed
//   sleep                     waits until killed
//   write <file> <MB> <delay> waits <delay> s, writes <MB> MB, fsyncs, then waits until killed
//   spawn <program> <mode>    starts <program> <mode>, then waits until killed
//   exec <delay> <program>    waits <delay> s, then becomes <program> ("sleep 60")
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const char* mode = argv[1];
    if (std::strcmp(mode, "busy") == 0) {
        volatile unsigned long n = 0;
        for (;;)
            n = n + 1;
    }
    if (std::strcmp(mode, "write") == 0 && argc >= 5) {
        ::usleep(useconds_t(std::atof(argv[4]) * 1e6));
        const int fd = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return 1;
        std::vector<char> block(1 << 20, 'w');
        for (int i = 0; i < std::atoi(argv[3]); ++i)
            if (::write(fd, block.data(), block.size()) != ssize_t(block.size()))
                return 1;
        ::fsync(fd);
        ::close(fd);
    }
    if (std::strcmp(mode, "spawn") == 0 && argc >= 4) {
        if (::fork() == 0) {
            ::execl(argv[2], argv[2], argv[3], nullptr);
            ::_exit(127);
        }
    }
    if (std::strcmp(mode, "exec") == 0 && argc >= 4) {
        ::usleep(useconds_t(std::atof(argv[2]) * 1e6));
        ::execl(argv[3], argv[3], "60", nullptr);
        return 127;
    }
    for (;;)
        ::pause();
}
