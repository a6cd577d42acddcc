; Setup of Velmar Interface: Velmar.exe, Boot.exe and README.txt for the
; current user (%LOCALAPPDATA%\Programs\Velmar) or for all users (Program
; Files), Start menu entries for both programs, the tray service started with
; Windows (optional: the value Velmar under the Run key of HKCU for the current
; user, of HKLM for all users) and an uninstaller. One script for both
; architectures:
;
;   makensis -DARCH=x64|x86 -DSRC=RELEASE_FOLDER -DOUTFILE=SETUP.exe [-DKIND=-test] installer.nsi
;
; Both setups are 32-bit programs; the x64 one runs on 64-bit Windows only and
; installs into the 64-bit Program Files and registry view.
;
; Setup:       /S silent, /CurrentUser (default) or /AllUsers, /D=FOLDER (last);
;              /UpdateFirmware: a silent setup runs Boot.exe /update /quiet
;              after installing and waits for it (the finish page's unticked
;              box does the same with Boot.exe /update).
; Uninstaller: /S silent, /RemoveSettings also deletes the tray service's
;              settings (HKCU\Software\Kelvane\Velmar Adapter), kept otherwise.
; Setup never touches the settings: a reinstall keeps them.

Unicode true
ManifestDPIAware true
SetCompressor /SOLID lzma

!ifndef ARCH | SRC | OUTFILE
  !error "usage: makensis -DARCH=x64|x86 -DSRC=RELEASE_FOLDER -DOUTFILE=SETUP.exe installer.nsi"
!endif
!if "${ARCH}" != x64
  !if "${ARCH}" != x86
    !error "ARCH is x64 or x86, not ${ARCH}"
  !endif
!endif
; -DKIND=-test for the test setups, whose 32-bit twin is VelmarSetup-x86-test.exe.
!ifndef KIND
  !define KIND ""
!endif

; The version the tray service shows, read where the build reads it (makensis
; works in the script's folder), and the numeric one from its version resource.
!searchparse /file "../tray/tray_window.h" `kProgramVersion[] = "` VERSION `"`
!getdllversion "${SRC}/Velmar.exe" VERSION_

!define PRODUCT "Velmar Interface"
!define COMPANY "Kelvane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmar"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define SETTINGS_KEY "Software\${COMPANY}\Velmar Adapter"
; The tray service's settings window: class and caption.
!define VELMAR_CLASS "TForm1"
!define VELMAR_CAPTION "Настройка Velmar interface"
!define SHORTCUTS "$SMPROGRAMS\Velmar"
!define VELMAR_SHORTCUT "${SHORTCUTS}\Velmar Interface.lnk"
!define BOOT_SHORTCUT "${SHORTCUTS}\Velmar Interface loader.lnk"
; The autostart entry: the value Velmar under the Run key.
!define AUTOSTART_COMMAND `"$INSTDIR\Velmar.exe"`
!define SYNCHRONIZE 0x00100000

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION} (${ARCH})"

!define VERSION_NUMBERS "${VERSION_1}.${VERSION_2}.${VERSION_3}.${VERSION_4}"
VIProductVersion "${VERSION_NUMBERS}"
VIFileVersion "${VERSION_NUMBERS}"

; Current user or all users: the mode page (administrators only), the
; /CurrentUser and /AllUsers switches, and a reinstall defaults to the mode
; and folder of the installation it finds.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_DEFAULT_CURRENTUSER
!define MULTIUSER_INSTALLMODE_INSTDIR Velmar
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME InstallLocation
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME InstallLocation
!define MULTIUSER_INSTALLMODEPAGE_SHOWUSERNAME
!if "${ARCH}" == x64
  !define MULTIUSER_USE_PROGRAMFILES64
!endif

!include MultiUser.nsh
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include WinMessages.nsh
!include x64.nsh

!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
; The finish page offers, unticked, the adapter's firmware update. The tray
; service is not started from here: started from an elevated setup, it would
; run elevated, and Windows would keep the window messages of a loader
; started normally away from it. It starts with Windows or from the Start
; menu. A loader started from an elevated setup runs elevated too; it lets
; the tray service's answer and texts through itself.
!define MUI_FINISHPAGE_RUN "$INSTDIR\Boot.exe"
!define MUI_FINISHPAGE_RUN_PARAMETERS "/update"
!define MUI_FINISHPAGE_RUN_TEXT "$(UpdateFirmware)"
!define MUI_FINISHPAGE_RUN_NOTCHECKED

!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

; The language follows Windows' own; English elsewhere.
!insertmacro MUI_LANGUAGE English
!insertmacro MUI_LANGUAGE Russian

LangString SecAutostart ${LANG_ENGLISH} "Start Velmar with Windows"
LangString SecAutostart ${LANG_RUSSIAN} "Запускать Velmar вместе с Windows"
LangString UnSecSettings ${LANG_ENGLISH} "Remove Velmar's settings"
LangString UnSecSettings ${LANG_RUSSIAN} "Удалить настройки Velmar"
LangString VelmarRunning ${LANG_ENGLISH} "Velmar is running and has to be closed first. Close it now?"
LangString VelmarRunning ${LANG_RUSSIAN} "Velmar запущен, сначала его нужно закрыть. Закрыть сейчас?"
LangString VelmarStillRunning ${LANG_ENGLISH} "Velmar did not close. Exit it from its tray icon's menu and try again."
LangString VelmarStillRunning ${LANG_RUSSIAN} "Velmar не закрылся. Завершите его из меню значка в области уведомлений и повторите попытку."
LangString UpdateFirmware ${LANG_ENGLISH} "Update the adapter's firmware"
LangString UpdateFirmware ${LANG_RUSSIAN} "Обновить прошивку адаптера"
LangString Needs64 ${LANG_ENGLISH} "This setup is for 64-bit Windows. On this computer use VelmarSetup-x86${KIND}.exe."
LangString Needs64 ${LANG_RUSSIAN} "Эта программа установки — для 64-разрядной Windows. На этом компьютере используйте VelmarSetup-x86${KIND}.exe."

; No LegalCopyright, as in the programs' own version resources.
!pragma warning disable 9100
VIAddVersionKey /LANG=${LANG_ENGLISH} ProductName "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} CompanyName "${COMPANY}"
VIAddVersionKey /LANG=${LANG_ENGLISH} FileDescription "${PRODUCT} ${VERSION} setup (${ARCH})"
VIAddVersionKey /LANG=${LANG_ENGLISH} FileVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} ProductVersion "${VERSION}"

; Velmar.exe keeps its file open while it runs: it is asked to close (in
; silent mode without asking) through its settings window, and its process
; is waited for up to 10 s. Aborts the installation or removal otherwise.
!macro CLOSE_VELMAR_FUNCTION UN
Function ${UN}CloseVelmar
  FindWindow $0 "${VELMAR_CLASS}" "${VELMAR_CAPTION}"
  ${If} $0 = 0
    Return
  ${EndIf}
  MessageBox MB_OKCANCEL|MB_ICONEXCLAMATION "$(VelmarRunning)" /SD IDOK IDOK close
  Abort
close:
  System::Call "user32::GetWindowThreadProcessId(p r0, *i 0 r1)"
  System::Call "kernel32::OpenProcess(i ${SYNCHRONIZE}, i 0, i r1) p .r2"
  System::Call "user32::PostMessageW(p r0, i ${WM_CLOSE}, p 0, p 0)"
  StrCpy $3 -1
  ${If} $2 P<> 0
    System::Call "kernel32::WaitForSingleObject(p r2, i 10000) i .r3"
    System::Call "kernel32::CloseHandle(p r2)"
  ${EndIf}
  ${If} $3 <> 0
    MessageBox MB_OK|MB_ICONSTOP "$(VelmarStillRunning)" /SD IDOK
    Abort "$(VelmarStillRunning)"
  ${EndIf}
FunctionEnd
!macroend
!insertmacro CLOSE_VELMAR_FUNCTION ""
!insertmacro CLOSE_VELMAR_FUNCTION un.

; Removes the autostart entry under ROOT when it starts this folder's
; Velmar.exe (that of an installation elsewhere stays).
!macro REMOVE_AUTOSTART_IN ROOT
  ReadRegStr $0 ${ROOT} "${RUN_KEY}" Velmar
  ${If} $0 == `${AUTOSTART_COMMAND}`
    DeleteRegValue ${ROOT} "${RUN_KEY}" Velmar
  ${EndIf}
!macroend
; Whichever entry this folder's installation wrote: the current user's, and
; for all users the machine's (an earlier setup wrote an all-users
; installation's entry for the installing account).
!macro REMOVE_AUTOSTART
  !insertmacro REMOVE_AUTOSTART_IN HKCU
  ${If} $MultiUser.InstallMode == AllUsers
    !insertmacro REMOVE_AUTOSTART_IN HKLM
  ${EndIf}
!macroend

; The installation mode (MultiUser), keeping a folder already set: the one
; given with /D= to the setup, the uninstaller's own to the uninstaller.
!macro INIT UN
  !if "${ARCH}" == x64
    ${IfNot} ${RunningX64}
      MessageBox MB_OK|MB_ICONSTOP "$(Needs64)" /SD IDOK
      SetErrorLevel 1
      Quit
    ${EndIf}
    SetRegView 64
  !endif
  StrCpy $R9 $INSTDIR
  !insertmacro MULTIUSER_${UN}INIT
  ${If} $R9 != ""
    StrCpy $INSTDIR $R9
  ${EndIf}
!macroend

Section "${PRODUCT}" SecMain
  SectionIn RO
  Call CloseVelmar
  SetOutPath "$INSTDIR"
  File "${SRC}/Velmar.exe"
  File "${SRC}/Boot.exe"
  File "${SRC}/README.txt"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  CreateDirectory "${SHORTCUTS}"
  CreateShortcut "${VELMAR_SHORTCUT}" "$INSTDIR\Velmar.exe"
  CreateShortcut "${BOOT_SHORTCUT}" "$INSTDIR\Boot.exe"

  ; SHCTX: HKCU for the current user, HKLM for all users.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" DisplayName "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" DisplayVersion "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" Publisher "${COMPANY}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" DisplayIcon "$INSTDIR\Velmar.exe"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" InstallLocation "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" UninstallString `"$INSTDIR\Uninstall.exe" /$MultiUser.InstallMode`
  WriteRegStr SHCTX "${UNINSTALL_KEY}" QuietUninstallString `"$INSTDIR\Uninstall.exe" /$MultiUser.InstallMode /S`
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" NoModify 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" NoRepair 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" EstimatedSize $0
SectionEnd

; For every user of an all-users installation (the machine's Run key), for
; the installing user of one of their own.
Section "$(SecAutostart)" SecAutostart
  ${If} $MultiUser.InstallMode == AllUsers
    !insertmacro REMOVE_AUTOSTART_IN HKCU
  ${EndIf}
  WriteRegStr SHCTX "${RUN_KEY}" Velmar `${AUTOSTART_COMMAND}`
SectionEnd

; "Start Velmar with Windows" unchecked: an entry that an earlier
; installation into this folder wrote goes.
Section "-NoAutostart"
  ${IfNot} ${SectionIsSelected} ${SecAutostart}
    !insertmacro REMOVE_AUTOSTART
  ${EndIf}
SectionEnd

; /UpdateFirmware on a silent setup: the firmware update once everything is
; installed, without boxes (Boot.exe logs to %TEMP%\Velmar\Boot.log), waited
; for. The setup's own exit code stays that of the installation.
Var UpdateFirmware
Section "-UpdateFirmware"
  ${If} $UpdateFirmware == 1
  ${AndIf} ${Silent}
    ExecWait `"$INSTDIR\Boot.exe" /update /quiet` $0
    DetailPrint "Boot.exe /update /quiet: $0"
  ${EndIf}
SectionEnd

Function .onInit
  !insertmacro INIT ""
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 /UpdateFirmware $1
  ${IfNot} ${Errors}
    StrCpy $UpdateFirmware 1
  ${EndIf}
FunctionEnd

Section "un.${PRODUCT}" UnSecMain
  SectionIn RO
  Call un.CloseVelmar
  Delete "$INSTDIR\Velmar.exe"
  Delete "$INSTDIR\Boot.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  Delete "${VELMAR_SHORTCUT}"
  Delete "${BOOT_SHORTCUT}"
  RMDir "${SHORTCUTS}"
  !insertmacro REMOVE_AUTOSTART
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.$(UnSecSettings)" UnSecSettings
  DeleteRegKey HKCU "${SETTINGS_KEY}"
  DeleteRegKey /ifempty HKCU "Software\${COMPANY}"
SectionEnd

Function un.onInit
  !insertmacro INIT UN
  ${un.GetParameters} $0
  ClearErrors
  ${un.GetOptions} $0 /RemoveSettings $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${UnSecSettings}
  ${EndIf}
FunctionEnd
