"""The yardstick of the dispatch benchmark: the same N mails sent the plain
way with Python's standard library, greeting with HELO as the server does
for an account without a user: one SMTP connection a mail, or with
--one-connection one for all.

usage: plain_sender.py HOST PORT COUNT PDF_BYTES SIG_BYTES [--one-connection]
Prints the seconds it took."""

import email.policy
import smtplib
import sys
import time
from email.mime.application import MIMEApplication
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText


def message(pdf, sig):
    msg = MIMEMultipart("mixed")
    msg["From"] = '"Firma" <biuro@firma.pl>'
    msg["Sender"] = msg["From"]
    msg["Subject"] = "Komunikat z systemu Quillor Orvane."
    msg.attach(MIMEText("Dzień dobry,\r\nw załączniku faktura.", "plain", "iso-8859-2"))
    for name, data in (("Quillor_01-01-2027.pdf", pdf), ("Quillor_01-01-2027.sig", sig)):
        part = MIMEApplication(data, "octet-stream")
        part.add_header("Content-Disposition", "attachment", filename=name)
        msg.attach(part)
    # smtplib sends bytes as they are, so the lines must already end in CR LF.
    return msg.as_bytes(policy=email.policy.SMTP)


def connect(host, port):
    smtp = smtplib.SMTP(host, port)
    # The server's own greeting for an account without a user: sendmail
    # would otherwise greet with EHLO.
    smtp.helo()
    return smtp


def main():
    host, port, count, pdf_bytes, sig_bytes = sys.argv[1], int(sys.argv[2]), *map(int, sys.argv[3:6])
    one_connection = "--one-connection" in sys.argv[6:]
    pdf = bytes(i % 251 for i in range(pdf_bytes))
    sig = bytes(i % 241 for i in range(sig_bytes))
    start = time.monotonic()
    smtp = connect(host, port) if one_connection else None
    for i in range(count):
        # Each mail is built afresh, as the worker builds each one.
        data = message(pdf, sig)
        if one_connection:
            smtp.sendmail("biuro@firma.pl", ["klient%d@example.pl" % i], data)
        else:
            with connect(host, port) as each:
                each.sendmail("biuro@firma.pl", ["klient%d@example.pl" % i], data)
    if smtp:
        smtp.quit()
    print("%.3f" % (time.monotonic() - start))


if __name__ == "__main__":
    main()
