#include <cstdio>

int main() {
    std::puts("pelio-menu: built; the menu-bar controller is not wired in yet.");
    return 0;
}
