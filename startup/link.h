// The link between an instance that must not open the publication itself (elevated, or
// running under another administrator's account) and its helper, an instance of this
// program that runs as the interactive user and opens files on request.
//
// The link is one message-mode named pipe, "\\.\pipe\" followed by the setup title. The
// helper holds the server end, the other instance the client end. Every request is one
// LinkMessage; every reply is its 4-byte code field alone:
//
//   offset  width        field
//   0       4            code, unsigned, little-endian
//   4       0 to 260     text: 8-bit characters and a terminating zero (requests only)
//
//   request            text                         helper's action                  reply
//   16 SET_FOLDER      working folder ("" for none)  keeps it for the next open       1 (DONE)
//   17 OPEN            file to open                  ShellOpen(none, file, folder)    1 opened, 0 not
//   any other          -                             none                             the same code
//
// A request is written with one write of 4 + text length + 1 bytes. The helper serves
// only its peer (the instance it found on the screen or started elevated) or, when it
// has no peer, a client whose image is this program's own file. The client end asks for
// the identification level of impersonation alone, and talks only to a server end whose
// process runs this program's own file as the interactive user; any other server is
// left before anything is sent. Every transfer on either end has a time limit; on the
// client end the dialog's messages go on meanwhile (SetLinkWait).
#pragma once
#include <windows.h>
#include <cstdint>

#include "startup/shell_open.h"

constexpr DWORD LINK_MESSAGE_SIZE = 264;  // the largest message, both pipe buffers
constexpr DWORD LINK_CODE_SIZE = 4;
constexpr DWORD LINK_TEXT_CAPACITY = LINK_MESSAGE_SIZE - LINK_CODE_SIZE;  // text bytes with the terminator
constexpr uint32_t LINK_SET_FOLDER = 16;
constexpr uint32_t LINK_OPEN = 17;
constexpr uint32_t LINK_DONE = 1;
constexpr DWORD LINK_WINDOW_WAIT_MS = 10000; // without a peer: how long one wait for the client lasts
// Time limits of the transfers. A request's write goes into the pipe's buffer at once
// when the helper reads its requests; the helper answers SET_FOLDER (and an unknown
// code) at once, and OPEN once the program it started is ready for input, after at most
// 60 s (ShellOpen). The helper's own write of a reply has the write's limit.
constexpr DWORD LINK_WRITE_WAIT_MS = 5000;
constexpr DWORD LINK_REPLY_WAIT_MS = 5000;
constexpr DWORD LINK_OPEN_REPLY_WAIT_MS = 65000;

// How the client end waits for one transfer: true when `event` was signalled within
// `milliseconds`. WaitForLinkEventOnly until the main dialog installs a wait that lets
// its messages through meanwhile (and puts the plain one back when it goes).
typedef bool (*LinkWaitFunction)(HANDLE event, DWORD milliseconds);
// Makes `wait` the client end's wait; null puts WaitForLinkEventOnly back.
void SetLinkWait(LinkWaitFunction wait);
// The plain wait (WaitForSingleObject), the client end's while no dialog lets messages
// through, and the helper's for its replies.
bool WaitForLinkEventOnly(HANDLE event, DWORD milliseconds);

// The server end in a helper, the client end in an instance that needs one;
// INVALID_HANDLE_VALUE while there is no link. Owned by this module.
extern HANDLE LinkHandle;

// "\\.\pipe\" + the setup title into `name` (PATH_CAPACITY bytes).
void BuildLinkName(char* name);
// Creates the server end (overlapped, first instance, one instance, message mode,
// 264-byte buffers). False, with LinkHandle invalid, when it cannot be created: only
// one server end can exist on the machine.
bool CreateLinkServer();
// Waits for the client and answers its requests until the link breaks. With `peer`
// (a process handle with SYNCHRONIZE access) it gives up when that process ends before
// connecting and serves only that process; without one it gives up when no setup
// window is on the screen and serves only a client running this program's own file.
// A refused client is disconnected and the wait goes on. The wait for a request ends
// when the served client's process ends; a reply the client does not take within
// LINK_WRITE_WAIT_MS ends the service.
void ServeLink(HANDLE peer);
// Opens the client end (overlapped, identification level only) and keeps it when the
// server's process runs this program's own file as the interactive user (from Windows
// Vista on; before, the server cannot be told and is taken). When the open fails or the
// server is another process, starts a helper through a scheduled task
// (LaunchAsInteractiveUser with 16 attempts).
void ConnectLink();
// One tick of the main dialog's link poll: ConnectLink while the link is not open.
// True once it is open; the scheduled task that started the helper is then deleted and
// the caller stops its timer.
bool PollLink();
// Closes the link if it is open.
void CloseLink();

// Writes the request `code` with `text` (at most 259 characters) on the client end and
// reads the reply's code into *reply, each within its time limit (SetLinkWait's wait). False
// when the text does not fit, the write or the read fails or does not end in time, or
// the reply is shorter than its code; a failed write or read closes the link.
bool SendLinkRequest(uint32_t code, const char* text, uint32_t* reply);

// The helper's answer to one request of `bytes` bytes in `message` (LINK_MESSAGE_SIZE
// bytes; the text is terminated inside it first). `workingFolder` (LINK_TEXT_CAPACITY
// bytes) is the folder kept from the last SET_FOLDER; `open` opens a file for OPEN.
typedef bool (*LinkOpenFn)(const char* file, const char* folder);
uint32_t AnswerLinkRequest(uint8_t* message, DWORD bytes, char* workingFolder, LinkOpenFn open);

// Whether `client` (a process id) may be served: it is the peer's process, or, without a
// peer (or with one whose id cannot be read), its image is the same file as this
// program's own (volume and file index).
bool IsServedClient(DWORD client, HANDLE peer);
// Whether the process `processId` runs this program's own file (volume and file index)
// and, with `asInteractiveUser`, has the interactive user as its token's user. False when
// the process cannot be opened for the limited query or its image cannot be told.
bool IsOwnInstance(DWORD processId, bool asInteractiveUser);
// Whether the system can tell a process's image (QueryFullProcessImageNameW, from
// Windows Vista on).
bool CanTellProcessImages();
// Opens the process of another instance as the peer: SYNCHRONIZE, and from Windows
// Vista on also the limited query right, which tells the peer's id to IsServedClient;
// SYNCHRONIZE alone when that is refused. Null when it cannot be opened.
HANDLE OpenPeerProcess(DWORD processId);
