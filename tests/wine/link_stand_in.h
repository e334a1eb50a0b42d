// A stand-in for the shell's link object, for the tests of the shortcut operations and
// of the install sequence's shortcut pass. While a LinkStandIn lives, CoCreateInstance
// of CLSID_ShellLink on the test's thread gets a wrapper around a real link object
// (taken from shell32's own class factory): every call goes on to the real object,
// and each IPersistFile::Save is recorded with the flags that IShellLinkDataList::
// SetFlags gave the link before it. Wine's link object keeps the "run in separate memory
// space" flag neither in memory (its GetFlags reports only the flags it derives from
// the link's contents) nor in the saved file, so the call is where it can be seen.
//
// The stand-in can also hide the data list (QueryInterface answers E_NOINTERFACE, as a
// link object without it would) and refuse the saves into one folder (Save fails with
// E_ACCESSDENIED and writes nothing, as for a user without the right to write there).
#pragma once
#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>
#include <vector>

namespace link_stand_in {

// One IPersistFile::Save on a link object of the stand-in.
struct SaveRecord {
  std::string path;    // the file name given to Save, in the ANSI code page
  DWORD flags;         // the flags of the last SetFlags on the link before the save
  bool flagsSet;       // SetFlags was called on the link before the save
  bool saved;          // the save succeeded
};

struct Settings {
  bool hideDataList = false;  // QueryInterface(IShellLinkDataList) fails
  std::string refusedFolder;  // saves of files directly inside it fail; empty: none
  std::vector<SaveRecord> saves;
};

inline std::string Narrow(LPCOLESTR wide) {
  char text[MAX_PATH * 2] = "";
  WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
  return text;
}

inline bool IsDirectlyInside(const std::string& path, const std::string& folder) {
  size_t slash = path.rfind('\\');
  return !folder.empty() && slash != std::string::npos && lstrcmpiA(path.substr(0, slash).c_str(), folder.c_str()) == 0;
}

// The wrapper: one object with the three interfaces that the shortcut code uses, each
// method passed on to the real object.
class WrappedLink : public IShellLinkA, public IShellLinkDataList, public IPersistFile {
 public:
  WrappedLink(Settings* settings, IShellLinkA* link) : settings_(settings), link_(link) {
    link_->QueryInterface(__uuidof(IShellLinkDataList), reinterpret_cast<void**>(&data_));
    link_->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file_));
  }
  virtual ~WrappedLink() {
    if (data_) data_->Release();
    if (file_) file_->Release();
    link_->Release();
  }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IShellLinkA)) {
      *out = static_cast<IShellLinkA*>(this);
    } else if (IsEqualIID(iid, __uuidof(IShellLinkDataList)) && data_ && !settings_->hideDataList) {
      *out = static_cast<IShellLinkDataList*>(this);
    } else if (IsEqualIID(iid, IID_IPersistFile) && file_) {
      *out = static_cast<IPersistFile*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // IShellLinkA
  STDMETHODIMP GetPath(LPSTR file, int cch, WIN32_FIND_DATAA* data, DWORD flags) override {
    return link_->GetPath(file, cch, data, flags);
  }
  STDMETHODIMP GetIDList(PIDLIST_ABSOLUTE* list) override { return link_->GetIDList(list); }
  STDMETHODIMP SetIDList(PCIDLIST_ABSOLUTE list) override { return link_->SetIDList(list); }
  STDMETHODIMP GetDescription(LPSTR name, int cch) override { return link_->GetDescription(name, cch); }
  STDMETHODIMP SetDescription(LPCSTR name) override { return link_->SetDescription(name); }
  STDMETHODIMP GetWorkingDirectory(LPSTR dir, int cch) override { return link_->GetWorkingDirectory(dir, cch); }
  STDMETHODIMP SetWorkingDirectory(LPCSTR dir) override { return link_->SetWorkingDirectory(dir); }
  STDMETHODIMP GetArguments(LPSTR args, int cch) override { return link_->GetArguments(args, cch); }
  STDMETHODIMP SetArguments(LPCSTR args) override { return link_->SetArguments(args); }
  STDMETHODIMP GetHotkey(WORD* key) override { return link_->GetHotkey(key); }
  STDMETHODIMP SetHotkey(WORD key) override { return link_->SetHotkey(key); }
  STDMETHODIMP GetShowCmd(int* show) override { return link_->GetShowCmd(show); }
  STDMETHODIMP SetShowCmd(int show) override { return link_->SetShowCmd(show); }
  STDMETHODIMP GetIconLocation(LPSTR path, int cch, int* index) override {
    return link_->GetIconLocation(path, cch, index);
  }
  STDMETHODIMP SetIconLocation(LPCSTR path, int index) override { return link_->SetIconLocation(path, index); }
  STDMETHODIMP SetRelativePath(LPCSTR path, DWORD reserved) override { return link_->SetRelativePath(path, reserved); }
  STDMETHODIMP Resolve(HWND window, DWORD flags) override { return link_->Resolve(window, flags); }
  STDMETHODIMP SetPath(LPCSTR file) override { return link_->SetPath(file); }

  // IShellLinkDataList
  STDMETHODIMP AddDataBlock(void* block) override { return data_->AddDataBlock(block); }
  STDMETHODIMP CopyDataBlock(DWORD signature, void** block) override { return data_->CopyDataBlock(signature, block); }
  STDMETHODIMP RemoveDataBlock(DWORD signature) override { return data_->RemoveDataBlock(signature); }
  STDMETHODIMP GetFlags(DWORD* flags) override { return data_->GetFlags(flags); }
  STDMETHODIMP SetFlags(DWORD flags) override {
    flagsSet_ = true;
    flags_ = flags;
    return data_->SetFlags(flags);
  }

  // IPersistFile
  STDMETHODIMP GetClassID(CLSID* id) override { return file_->GetClassID(id); }
  STDMETHODIMP IsDirty() override { return file_->IsDirty(); }
  STDMETHODIMP Load(LPCOLESTR name, DWORD mode) override { return file_->Load(name, mode); }
  STDMETHODIMP Save(LPCOLESTR name, BOOL remember) override {
    SaveRecord record = {Narrow(name), flags_, flagsSet_, false};
    HRESULT result = E_ACCESSDENIED;
    if (!IsDirectlyInside(record.path, settings_->refusedFolder)) result = file_->Save(name, remember);
    record.saved = SUCCEEDED(result);
    settings_->saves.push_back(record);
    return result;
  }
  STDMETHODIMP SaveCompleted(LPCOLESTR name) override { return file_->SaveCompleted(name); }
  STDMETHODIMP GetCurFile(LPOLESTR* name) override { return file_->GetCurFile(name); }

 private:
  Settings* settings_;
  IShellLinkA* link_;
  IShellLinkDataList* data_ = nullptr;
  IPersistFile* file_ = nullptr;
  DWORD flags_ = 0;
  bool flagsSet_ = false;
  ULONG references_ = 1;
};

class Factory : public IClassFactory {
 public:
  Factory(Settings* settings, IClassFactory* real) : settings_(settings), real_(real) {}
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The factory lives in its LinkStandIn; COM's references do not end it.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    IShellLinkA* link = nullptr;
    HRESULT result = real_->CreateInstance(nullptr, IID_IShellLinkA, reinterpret_cast<void**>(&link));
    if (FAILED(result)) return result;
    WrappedLink* wrapped = new WrappedLink(settings_, link);
    result = wrapped->QueryInterface(iid, out);
    wrapped->Release();
    return result;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

 private:
  Settings* settings_;
  IClassFactory* real_;
};

// Registers the stand-in for CLSID_ShellLink in the calling thread's apartment for its
// lifetime (the thread's COM stays initialised meanwhile). active() tells whether the
// registration took.
class LinkStandIn {
 public:
  LinkStandIn() : factory_(&settings, nullptr) {
    CoInitialize(nullptr);
    typedef HRESULT(WINAPI * GetClassObjectFn)(REFCLSID, REFIID, void**);
    shell_ = LoadLibraryA("shell32.dll");
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(
        reinterpret_cast<void*>(GetProcAddress(shell_, "DllGetClassObject")));
    if (getClassObject == nullptr ||
        FAILED(getClassObject(CLSID_ShellLink, IID_IClassFactory, reinterpret_cast<void**>(&real_)))) {
      return;
    }
    factory_ = Factory(&settings, real_);
    registered_ = SUCCEEDED(CoRegisterClassObject(CLSID_ShellLink, &factory_, CLSCTX_INPROC_SERVER,
                                                  REGCLS_MULTIPLEUSE, &cookie_));
  }
  ~LinkStandIn() {
    if (registered_) CoRevokeClassObject(cookie_);
    if (real_) real_->Release();
    CoUninitialize();
    if (shell_) FreeLibrary(shell_);
  }
  LinkStandIn(const LinkStandIn&) = delete;
  LinkStandIn& operator=(const LinkStandIn&) = delete;
  bool active() const { return registered_; }

  Settings settings;

 private:
  Factory factory_;
  IClassFactory* real_ = nullptr;
  HMODULE shell_ = nullptr;
  DWORD cookie_ = 0;
  bool registered_ = false;
};

}  // namespace link_stand_in
