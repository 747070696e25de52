#pragma once
// The resource ids, shared by the code and the resource script.

#define IDD_MAIN 101
#define IDI_MAIN 103

#define IDC_SYNC 1000
#define IDC_NET_TIME 1006
#define IDC_LOCAL_TIME 1007
#define IDC_HELP_BTN 1008
