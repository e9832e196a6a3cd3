/*
 * Returns the length of argv[0], cut to 15 characters, plus argc.
 */
#include <cstring>

int main(int argc, char **argv)
{
    char name[16] = {};
    std::strncpy(name, argv[0], sizeof name - 1);
    return static_cast<int>(std::strlen(name)) + argc;
}
