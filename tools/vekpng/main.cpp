// vekpng: the reference host command line.
#include <cstdio>

int main() {
    std::puts("vekpng: not built yet");
    return 1;
}
