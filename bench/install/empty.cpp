// The empty process of the install benchmark: started like the peer installer, it
// ends at once, so that the peer's time can be taken less the cost of a process.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }
