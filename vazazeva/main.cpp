// vazazeva: the program that decryption.cpp describes.
#include "decryption.h"

int main(int argc, char** argv) { return vazazeva::run_decryption(argc, argv); }
