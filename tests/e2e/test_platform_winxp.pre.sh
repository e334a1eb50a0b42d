# The prefix reports Windows XP (5.1) to every process started from now on.
wine reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d winxp /f >/dev/null
