// Reads or forgets the program's API key in the Credential Manager, from inside
// the same Wine prefix as the program under test:
//
//   credential_probe.exe read     prints key=<hex of the stored bytes>, or none
//   credential_probe.exe forget   deletes it (no error when there is none)
//
// Exit code 0 on success, 1 when the call failed, 2 on bad arguments.
#include <cstdio>
#include <cwchar>
#include <windows.h>
#include <wincred.h>

int main()
{
    const wchar_t* target = L"Quillmere/GEMINI_API_KEY";
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc != 2) {
        std::fprintf(stderr, "usage: credential_probe.exe read|forget\n");
        return 2;
    }
    if (std::wcscmp(argv[1], L"forget") == 0) {
        if (CredDeleteW(target, CRED_TYPE_GENERIC, 0) || GetLastError() == ERROR_NOT_FOUND)
            return 0;
        std::printf("error=%lu\n", GetLastError());
        return 1;
    }
    if (std::wcscmp(argv[1], L"read") != 0)
        return 2;
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(target, CRED_TYPE_GENERIC, 0, &credential)) {
        if (GetLastError() == ERROR_NOT_FOUND) {
            std::printf("none\n");
            return 0;
        }
        std::printf("error=%lu\n", GetLastError());
        return 1;
    }
    std::printf("key=");
    for (DWORD i = 0; i < credential->CredentialBlobSize; ++i)
        std::printf("%02x", credential->CredentialBlob[i]);
    std::printf("\npersist=%lu\n", credential->Persist);
    CredFree(credential);
    return 0;
}
