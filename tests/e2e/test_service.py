"""Background tunnels: the scheduled task's definition and qv service, run
against stand-ins for schtasks and powershell that record what they get."""

import subprocess

import pytest


def probe(qv, *args, env=None):
    cmd = qv.build.command(qv.build.exe("qv_probe"), args)
    r = subprocess.run(cmd, env=qv._env(env), capture_output=True, timeout=60, cwd=qv.tmp)
    assert r.returncode == 0, r.stderr
    return r.stdout


def version(qv):
    out = qv.run("version").stdout.decode()
    return out[len("qv "):-len(" (frpc 0.71.1)\n")]


def test_service_ids_and_quoting(qv):
    ids = [
        ("127.0.0.1", "3000", "", "qv-3000"),
        ("192.168.1.20", "8080", "", "qv-192-168-1-20-8080"),
        ("My.Host", "80", "", "qv-my-host-80"),
        ("[::1]", "80", "", "qv-1--80"),
        ("10.0.0.1", "80", "MyApp", "qv-myapp"),
        ("x", "1", "!!!", "qv-"),
        ("127.0.0.1", "1", "\u212aelvin", "qv-kelvin"),
        ("127.0.0.1", "1", "caf\u00e9", "qv-caf"),
    ]
    args = [a for host, port, name, _ in ids for a in (host, port, name)]
    assert probe(qv, "service-id", *args).decode().splitlines() == [i[3] for i in ids]

    quoted = probe(qv, "win-quote", "", 'a"b', "D:\\My Tools\\qv.exe", "D:\\tools\\qv.exe")
    assert quoted.decode().splitlines() == ['""', '"a\\"b"', '"D:\\My Tools\\qv.exe"',
                                             "D:\\tools\\qv.exe"]
    escaped = probe(qv, "xml-esc", "a\"b&c<d>e", "it's plain \u00e9")
    assert escaped.decode().splitlines() == ["a&quot;b&amp;c&lt;d&gt;e", "it's plain \u00e9"]


def worked_example(v):
    lines = [
        '<?xml version="1.0" encoding="UTF-16"?>',
        '<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">',
        "  <RegistrationInfo><Description>quorvelane tunnel qv-3000 (qv %s). Remove with: "
        "qv service uninstall 3000</Description></RegistrationInfo>" % v,
        "  <Triggers><LogonTrigger><Enabled>true</Enabled></LogonTrigger></Triggers>",
        '  <Principals><Principal id="Author"><LogonType>InteractiveToken</LogonType>'
        "<RunLevel>LeastPrivilege</RunLevel></Principal></Principals>",
        "  <Settings>",
        "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>",
        "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>",
        "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>",
        "    <StartWhenAvailable>true</StartWhenAvailable>",
        "    <RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>",
        "    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>",
        "    <RestartOnFailure><Interval>PT1M</Interval><Count>999</Count></RestartOnFailure>",
        "    <Hidden>true</Hidden>",
        "  </Settings>",
        '  <Actions Context="Author"><Exec><Command>cmd.exe</Command><Arguments>/d /c &quot;'
        "set QV_HOME=D:\\tun&amp;&amp; &quot;D:\\My Tools\\qv.exe&quot; http 127.0.0.1:3000 "
        "&gt;&gt; D:\\tun\\logs\\qv-3000.log 2&gt;&amp;1&quot;</Arguments></Exec></Actions>",
        "</Task>",
    ]
    return b"\xff\xfe" + "".join(l + "\n" for l in lines).encode("utf-16-le")


def test_worked_example_bytes(qv):
    v = version(qv)
    got = probe(qv, "windows-task", "qv-3000", "D:\\My Tools\\qv.exe", "http", "127.0.0.1:3000",
                env={"QV_HOME": "D:\\tun"})
    assert got == worked_example(v)
    assert len(got) == 2 + 2 * (1219 + len(v))  # 2,454 bytes for a version of seven characters
