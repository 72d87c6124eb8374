#!/usr/bin/env python3
"""Writes the seed inputs of the byte-level fuzz targets into corpus/<target>/: the shapes the
peers send (driver record batches as the driver stand-in lays them out, the SOCKS5 exchanges of
dante and the companion, datagram headers). Run it again after changing a shape; the JSON, zip,
layout and request seeds are real files taken from the stand-ins and the skin."""
import os
import struct

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def ipv4(address, port):
    # A 28-byte socket address field, Windows layout: family 2, port and address in network order.
    return struct.pack("<H", 2) + struct.pack(">H", port) + bytes(address) + bytes(20)


def ipv6(port):
    return struct.pack("<H", 23) + struct.pack(">H", port) + bytes(4) + bytes(15) + b"\x01" + bytes(4)


def record(code, endpoint, payload):
    return struct.pack("<iQI", code, endpoint, len(payload)) + payload


def tcp_conn_info(local, remote):
    return struct.pack("<IIBH", 0x2, 4242, 1, 2) + local + remote


def udp_conn_info(local):
    return struct.pack("<IH", 4243, 2) + local


def datagram(remote, data, options=b""):
    return remote + struct.pack("<II", 0, len(options)) + options + data


def batch(records, count=None):
    body = b"".join(records)
    return struct.pack("<Q", len(body) if count is None else count) + body


local = ipv4([127, 0, 0, 1], 50000)
remote = ipv4([198, 18, 0, 1], 80)
write("record_batch", "tcp_connection", batch([
    record(19, 7, tcp_conn_info(local, remote)),
    record(0, 7, tcp_conn_info(local, remote)),
    record(3, 7, b"GET / HTTP/1.1\r\nHost: x\r\n\r\n"),
    record(2, 7, b"HTTP/1.1 200 OK\r\n\r\n"),
    record(5, 7, b""),
    record(4, 7, b""),
    record(3, 7, b""),
    record(1, 7, bytes(16)),
]))
write("record_batch", "udp_endpoint", batch([
    record(8, 9, udp_conn_info(local)),
    record(20, 9, struct.pack("<IIH", 0x2, 4243, 2) + local + remote),
    record(11, 9, datagram(remote, b"ping", b"\x01\x02")),
    record(10, 9, datagram(ipv6(53), b"pong")),
    record(12, 9, b""),
    record(13, 9, b""),
    record(9, 9, bytes(16)),
]))
write("record_batch", "ip_packets", batch([
    record(28, 0, bytes(22) + b"\x45\x00\x00\x14" + bytes(16)),
    record(29, 0, bytes(21) + b"\x01" + b"\x45\x00\x00\x14" + bytes(16)),
], count=(1 << 32) | 96))
write("record_batch", "cut_record", batch([record(2, 7, b"data")])[:-2])

write("socks5_reply", "connect_no_login", b"\x00\x00" + b"\x05\x00" + b"\x05\x00\x00\x01\x7f\x00\x00\x01\x1f\x90")
write("socks5_reply", "login_then_domain_bytewise",
      b"\x01\x01" + b"\x05\x02" + b"\x01\x00" + b"\x05\x00\x00\x03\x09localhost\x1f\x90")
write("socks5_reply", "associate_ipv6", b"\x00\x05" + b"\x05\x00" + b"\x05\x00\x00\x04" + bytes(15) + b"\x01\x04\x38")
write("socks5_reply", "no_acceptable_method", b"\x01\x00\x05\xff")
write("socks5_reply", "login_refused", b"\x01\x00\x05\x02\x01\x01")

write("udp_relay_datagram", "ipv4", b"\x00\x00\x00\x01\xc6\x12\x00\x01\x00\x35pong")
write("udp_relay_datagram", "ipv6", b"\x00\x00\x00\x04" + bytes(15) + b"\x01\x00\x35pong")
write("udp_relay_datagram", "fragment", b"\x00\x00\x01\x01\xc6\x12\x00\x01\x00\x35pong")
write("udp_relay_datagram", "domain", b"\x00\x00\x00\x03\x0bexample.com\x00\x35pong")

write("companion_udp_header", "ipv4", b"\x00\x00\x00\x01\xc6\x12\x00\x01\x00\x35ping")
write("companion_udp_header", "domain", b"\x00\x00\x00\x03\x0bexample.com\x00\x35ping")
write("companion_udp_header", "ipv6", b"\x00\x00\x00\x04" + bytes(15) + b"\x01\x00\x35ping")

write("companion_request", "connect_ipv4", b"\x00" + b"\x05\x01\x00" + b"\x05\x01\x00\x01\xc6\x12\x00\x01\x00\x50")
write("companion_request", "login_associate",
      b"\x01" + b"\x05\x02\x00\x02" + b"\x01\x04user\x08password" + b"\x05\x03\x00\x01" + bytes(6))
write("companion_request", "connect_domain", b"\x00" + b"\x05\x01\x00" + b"\x05\x01\x00\x03\x0bexample.com\x00\x50")
write("companion_request", "wrong_login", b"\x01" + b"\x05\x01\x02" + b"\x01\x04user\x05wrong")
write("companion_request", "unknown_command", b"\x00" + b"\x05\x01\x00" + b"\x05\x02\x00\x04" + bytes(18))

# The API replies as the backend stand-in answers them, from its demo catalogue, with the
# addresses pointing back at it.
import json
import subprocess

DATA = os.path.join(os.path.dirname(CORPUS), "..", "..", "standins", "service", "data", "catalogue.json")
BASE = "http://127.0.0.1:18380/"
# The key pair the fuzz targets give aes.dll (kCipherKey, tests/fuzz/fuzz_support.h).
KEY, IV = "000102030405060708090a0b0c0d0e0f", "f0e0d0c0b0a090807060504030201000"


def based(value):
    return json.loads(json.dumps(value, ensure_ascii=False).replace("{base}", BASE))


def text(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode()


def encipher(plain):
    return subprocess.run(["openssl", "enc", "-aes-128-cbc", "-K", KEY, "-iv", IV, "-base64", "-A"],
                          input=plain, capture_output=True, check=True).stdout


def success(data, message=""):
    return {"ret": 200, "data": data, "msg": message}


with open(DATA, encoding="utf-8") as source:
    catalogue = based(json.load(source))
account = catalogue["account"]
games = catalogue["games"][:3]

signin = success({k: account[k] for k in ("jwt", "id", "expiretime", "websoft")})
write("signin_reply", "signed_in", text(signin))
write("signin_reply", "missing_parameter", text({"ret": 400, "data": {}, "msg": "非法请求：缺少必要参数code"}))
write("signin_reply", "ret_as_text", text(dict(signin, ret="200")))

server = catalogue["servers"][0]
write("server_reply", "found", text(success({k: server[k] for k in ("server", "port", "id")})))
write("server_reply", "not_signed_in", text({"ret": 401, "data": {}, "msg": "请先登录"}))
write("server_reply", "port_as_number", text(success({"server": "203.0.113.11", "port": 20011, "id": "hk-01"})))

write("update_reply", "no_update", text(success(catalogue["update"])))
write("update_reply", "forced_update", text(success(dict(catalogue["update"], appversion="9.0", appforce="1"))))
write("update_reply", "force_out_of_range", text(success(dict(catalogue["update"], appversion="9.0",
                                                               appforce="99999999999"))))

reply = {k: catalogue[k] for k in ("cate", "code", "web", "iscn")}
write("catalogue_reply", "catalogue", text(success(dict(reply, gamelis=encipher(text(games)).decode()))))
write("catalogue_reply", "empty_list", text(success(dict(reply, gamelis=""))))
write("catalogue_reply", "list_not_enciphered", text(success(dict(reply, gamelis="[]"))))

write("game_list", "three_games", text(games))
write("game_list", "empty", b"[]")
write("game_list", "object", text({"a": games[0]}))
write("game_list", "id_as_text", text([dict(games[0], id="1001x")]))

write("game_list_cipher", "three_games", encipher(text(games)))
write("game_list_cipher", "empty_list", encipher(b"[]"))
write("game_list_cipher", "cut", encipher(text(games))[:-5])
write("game_list_cipher", "not_base64", b"[]")

for name, value in (("signed_in", signin), ("catalogue", success(dict(reply, gamelis="x"))),
                    ("update", success(catalogue["update"]))):
    write("api_reply", name, text(value))
write("api_reply", "tolerant_comment", b"// tolerant\n{\"ret\":200,\"data\":null}")
write("api_reply", "html", b"<html>error</html>")

server = encipher(b"203.0.113.11:20011").decode()
write("companion_config", "as_written", text({"httpapi": "127.0.0.1:10890", "server": server,
                                              "socksapi": "127.0.0.1:10809"}))
write("companion_config", "any_ports", text({"httpapi": "127.0.0.1:0", "server": server, "socksapi": "127.0.0.1:0"}))
write("companion_config", "not_loopback", text({"httpapi": "0.0.0.0:10890", "server": server,
                                                "socksapi": "127.0.0.1:10809"}))
write("companion_config", "server_not_enciphered", text({"httpapi": "127.0.0.1:1", "server": "x",
                                                         "socksapi": "127.0.0.1:2"}))

# The WeChat login page's answer to "onlogin", as the backend stand-in's page hands it over.
wx_answer = {"ret": 200, "msg": "", "data": {
    "jwt": account["jwt"], "id": account["id"], "expiretime": account["expiretime"],
    "wx": {"nickname": account["nickname"], "headimgurl": account["avatar"]}, "websoft": account["websoft"]}}
write("wx_login_answer", "signed_in", text(wx_answer))
write("wx_login_answer", "ret_as_text", text(dict(wx_answer, ret="200")))
write("wx_login_answer", "link_missing", text(dict(wx_answer, data=dict(
    wx_answer["data"], websoft={k: v for k, v in account["websoft"].items() if k != "webyoux"}))))
write("wx_login_answer", "refused", text({"ret": 400, "data": {}, "msg": "二维码已过期"}))
