#include "App/VeltorApp.h"

int main(int argc, char** argv)
{
    return veltor::runVeltorApp(argc, argv);
}
