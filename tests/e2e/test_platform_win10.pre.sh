# The prefix reports Windows 10 to every process started from now on.
wine reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d win10 /f >/dev/null
