; The installer of the four programs: one folder under Program Files for every user of the
; machine, Start-menu entries with the programs' own icons, an uninstaller that removes what it
; installed, and silent runs (/S) for scripted installs. Made by installer.cmake (./run windows).
; A 64-bit installer, as the programs are: it runs under 64-bit Windows (and wine64) alone.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!define NAME "P03 tools"
!define KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\p03tools"
Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\p03tools"
InstallDirRegKey HKLM "${KEY}" "InstallLocation"
BrandingText "${NAME} ${VERSION}"
Icon "${ICON}"
UninstallIcon "${ICON}"

!include "MUI2.nsh"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "PortugueseBR"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "ProductName" "${NAME}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "FileDescription" "Instalador de ${NAME}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "LegalCopyright" "MIT (Expat)"

Function .onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Programas"
!include "${FILES}\install_files.nsh"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\Desinstalar.exe"
  CreateDirectory "$SMPROGRAMS\${NAME}"
  CreateShortcut "$SMPROGRAMS\${NAME}\Pondrel.lnk" "$INSTDIR\Pondrel.exe" "" "$INSTDIR\Pondrel.exe" 0
  CreateShortcut "$SMPROGRAMS\${NAME}\Kestavo.lnk" "$INSTDIR\Kestavo.exe" "" "$INSTDIR\Kestavo.exe" 0
  CreateShortcut "$SMPROGRAMS\${NAME}\p03-monitor.lnk" "$INSTDIR\p03-monitor.exe" "" "$INSTDIR\p03-monitor.exe" 0
  CreateShortcut "$SMPROGRAMS\${NAME}\Desinstalar.lnk" "$INSTDIR\Desinstalar.exe"
  WriteRegStr HKLM "${KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKLM "${KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${KEY}" "DisplayIcon" "$INSTDIR\Pondrel.exe,0"
  WriteRegStr HKLM "${KEY}" "Publisher" "P03 tools developers"
  WriteRegStr HKLM "${KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${KEY}" "UninstallString" '"$INSTDIR\Desinstalar.exe"'
  WriteRegStr HKLM "${KEY}" "QuietUninstallString" '"$INSTDIR\Desinstalar.exe" /S'
  WriteRegDWORD HKLM "${KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
!include "${FILES}\remove_files.nsh"
  Delete "$INSTDIR\Desinstalar.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${NAME}\Pondrel.lnk"
  Delete "$SMPROGRAMS\${NAME}\Kestavo.lnk"
  Delete "$SMPROGRAMS\${NAME}\p03-monitor.lnk"
  Delete "$SMPROGRAMS\${NAME}\Desinstalar.lnk"
  RMDir "$SMPROGRAMS\${NAME}"
  DeleteRegKey HKLM "${KEY}"
SectionEnd
