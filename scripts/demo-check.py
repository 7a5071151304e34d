"""Checks what the sample road delivered: every mail of the catcher's mailbox
parses, carries a PDF and its detached signature, the signature verifies
against the PDF with the demo certificate, and the PDF bears the profile's
watermark; the files uploaded to the FTP server are PDFs. The attachments are
kept beside the mails.

Usage: demo-check.py MAILBOX ATTACHMENTS CERTIFICATE FTP_HOME EXPECTED_MAILS EXPECTED_UPLOADS
Prints one line per mail and upload and a closing "mailed N verified N
uploaded N" line; exits 1 unless every count is the expected one.
"""
import email
import email.policy
import os
import subprocess
import sys

WATERMARK = "KOPIA ELEKTRONICZNA"


def pdf_text(path):
    run = subprocess.run(["pdftotext", path, "-"], capture_output=True)
    return run.stdout.decode("utf-8", "replace") if run.returncode == 0 else ""


def check_mail(path, folder, certificate):
    with open(path, "rb") as f:
        message = email.message_from_binary_file(f, policy=email.policy.default)
    os.makedirs(folder, exist_ok=True)
    pdf = sig = None
    for part in message.iter_attachments():
        name = os.path.basename(part.get_filename() or "")
        if not name:
            continue
        target = os.path.join(folder, name)
        with open(target, "wb") as f:
            f.write(part.get_payload(decode=True) or b"")
        if name.lower().endswith(".pdf"):
            pdf = target
        elif name.lower().endswith(".sig"):
            sig = target
    body = message.get_body(preferencelist=("plain",))
    with open(os.path.join(folder, "tresc.txt"), "w", encoding="utf-8") as f:
        f.write(body.get_content() if body else "")
    problems = []
    if not pdf:
        problems.append("no PDF attached")
    if not sig:
        problems.append("no signature attached")
    verified = False
    if pdf and sig:
        run = subprocess.run(["openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", sig,
                              "-content", pdf, "-CAfile", certificate, "-purpose", "any", "-out", os.devnull],
                             capture_output=True)
        verified = run.returncode == 0
        if not verified:
            problems.append("signature refused: " + " ".join(run.stderr.decode("utf-8", "replace").split()))
        if WATERMARK not in pdf_text(pdf):
            problems.append("no watermark on the PDF")
    # The recipients stand only in the envelope, which the catcher records.
    print("mail to %s, subject %r: %s" % (message["X-RcptTo"], str(message["Subject"]),
                                           "; ".join(problems) if problems else "PDF and signature verified"))
    return verified and not problems


def main():
    mailbox, attachments, certificate, ftp_home, want_mails, want_uploads = sys.argv[1:7]
    mails = sorted(os.listdir(os.path.join(mailbox, "new"))) if os.path.isdir(os.path.join(mailbox, "new")) else []
    verified = 0
    for i, name in enumerate(mails, 1):
        if check_mail(os.path.join(mailbox, "new", name), os.path.join(attachments, "%02d" % i), certificate):
            verified += 1
    uploads = 0
    for name in sorted(os.listdir(ftp_home)):
        path = os.path.join(ftp_home, name)
        with open(path, "rb") as f:
            is_pdf = f.read(5) == b"%PDF-"
        title = pdf_text(path).strip().splitlines()[:1] if is_pdf else []
        print("uploaded %s: %s" % (name, ("a PDF: " + title[0]) if title else "not a readable PDF"))
        uploads += is_pdf
    print("mailed %d verified %d uploaded %d" % (len(mails), verified, uploads))
    ok = len(mails) == verified == int(want_mails) and uploads == int(want_uploads)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
