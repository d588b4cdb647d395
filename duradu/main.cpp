// duradu: the program that encryption.cpp describes.
#include "encryption.h"

int main(int argc, char** argv) { return duradu::run_encryption(argc, argv); }
