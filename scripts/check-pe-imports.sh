#!/usr/bin/env bash
# Checks that each given program is a PE32+ x86-64 image whose imports are
# only Windows' own DLLs (no compiler runtime, no third-party DLL).
set -uo pipefail
allowed='^(KERNEL32|msvcrt|WS2_32|CRYPT32|ADVAPI32|bcrypt|USER32|GDI32|SHELL32|ole32|OLEAUT32|SHLWAPI|WINMM|IPHLPAPI|NETAPI32|secur32|COMCTL32|COMDLG32|gdiplus|VERSION|UxTheme|dwmapi|imm32|uuid|PSAPI|RPCRT4|USERENV|WININET|WINHTTP|api-ms-win-[a-z0-9-]+)\.dll$'
objdump=x86_64-w64-mingw32-objdump
status=0
for exe in "$@"; do
  if ! $objdump -f "$exe" 2>/dev/null | grep -q 'file format pei-x86-64'; then
    echo "$exe: not a PE32+ x86-64 image"; status=1; continue
  fi
  while read -r dll; do
    if ! grep -qiE "$allowed" <<<"$dll"; then echo "$exe: imports $dll"; status=1; fi
  done < <($objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
done
[ $status -eq 0 ] && echo "$# programs: PE32+ x86-64, Windows DLLs only"
exit $status
