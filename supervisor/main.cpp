// Placeholder until the process-group supervisor lands: runs nothing and reports
// a supervisor failure, so that no caller mistakes it for a working supervisor.
#include <unistd.h>

int main()
{
    static const char message[] = "VeltorProcessSupervisor: not available in this build\n";
    (void)!write(STDERR_FILENO, message, sizeof message - 1);
    return 125;
}
