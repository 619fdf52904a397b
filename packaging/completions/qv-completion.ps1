# PowerShell completion for qv: the command words, the service sub-commands,
# the flags, and the ids of the installed background services (the scheduled
# tasks in \quorvelane\). Load it from your profile:
#   Add-Content $PROFILE '. "C:\path\to\qv-completion.ps1"'

Register-ArgumentCompleter -Native -CommandName qv, qv.exe -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)
    $wordToComplete = [string]$wordToComplete

    # The words before the one being completed; the first is qv itself.
    $words = @($commandAst.CommandElements |
        Where-Object { $_.Extent.EndOffset -lt $cursorPosition } |
        ForEach-Object { $_.ToString() })
    $n = $words.Count
    $candidates = @()
    if ($n -eq 1) {
        if ($wordToComplete.StartsWith('-')) {
            $candidates = '-h', '--help', '-v', '--version'
        } else {
            $candidates = 'login', 'http', 'service', 'status', 'doctor', 'version', 'help'
        }
    } elseif ($words[1] -ceq 'login') {
        if ($wordToComplete.StartsWith('-') -and $n -eq 2) { $candidates = @('--host') }
    } elseif ($words[1] -ceq 'http' -or ($n -ge 3 -and $words[1] -ceq 'service' -and $words[2] -ceq 'install')) {
        if ($wordToComplete.StartsWith('-')) {
            $candidates = @('--name')
            # Only the foreground tunnel has an inspector.
            if ($words[1] -ceq 'http') { $candidates = '--name', '--inspect', '--inspect-addr' }
        }
    } elseif ($words[1] -ceq 'service' -and $n -eq 2) {
        $candidates = 'install', 'list', 'status', 'logs', 'uninstall'
    } elseif ($words[1] -ceq 'service' -and $n -eq 3 -and
              @('status', 'logs', 'uninstall', 'remove') -ccontains $words[2]) {
        # "\quorvelane\qv-3000","N/A","Ready": the short id of each task.
        $candidates = @(schtasks.exe /Query /TN '\quorvelane\' /FO CSV /NH 2>$null |
            ForEach-Object { if ($_ -cmatch '^"\\quorvelane\\qv-([a-z0-9-]+)"') { $Matches[1] } })
    }
    $candidates |
        Where-Object { $_.StartsWith($wordToComplete, [System.StringComparison]::Ordinal) } |
        ForEach-Object { [System.Management.Automation.CompletionResult]::new($_, $_, 'ParameterValue', $_) }
}
