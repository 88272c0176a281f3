#!/usr/bin/python3
"""Writes the document fixtures of the preview and reader tests into the folder given as argument.
Everything is made here, from Debian's python3 packages and zipfile; nothing is downloaded."""
import io
import os
import struct
import sys
import zipfile

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def path(name):
    return os.path.join(out, name)


def write(name, data):
    with open(path(name), "wb") as f:
        f.write(data)


def docx():
    import docx as d
    doc = d.Document()
    doc.add_heading("Quarterly plan", level=1)
    p = doc.add_paragraph("Plain and ")
    p.add_run("bold").bold = True
    p.add_run(" words")
    doc.add_paragraph("First item", style="List Bullet")
    doc.add_paragraph("Second item", style="List Bullet")
    t = doc.add_table(rows=2, cols=2)
    t.cell(0, 0).text = "Name"
    t.cell(0, 1).text = "Value"
    t.cell(1, 0).text = "pens"
    t.cell(1, 1).text = "3"
    doc.save(path("plan.docx"))



def word_runs():
    # Runs as Word writes them: spaces at their edges, emphasis, tabs and breaks, Markdown markers,
    # a link whose text carries its own spaces, and a run that holds only spaces.
    w = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" ' \
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'

    def run(text, props=""):
        return f'<w:r><w:rPr>{props}</w:rPr><w:t xml:space="preserve">{text}</w:t></w:r>'

    paragraphs = [
        run("Plain") + run(" bold edge ", "<w:b/>") + run("next"),
        run("a") + run("   ", "<w:b/>") + run("b"),
        '<w:r><w:t>one</w:t><w:tab/><w:t>two</w:t><w:br/><w:t>three</w:t></w:r>',
        run("a*b_c [d] #e |f `g` &lt;h&gt; \\"),
        run("both", "<w:b/><w:i/>") + run(" not italic", '<w:i w:val="0"/>'),
        run("See ") + '<w:hyperlink r:id="rId1">' + run(" the site ") + "</w:hyperlink>" + run("."),
        run("x  \t  y") + run("   "),
    ]
    body = "".join(f"<w:p>{p}</w:p>" for p in paragraphs)
    with zipfile.ZipFile(path("runs.docx"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("word/document.xml", f'<?xml version="1.0"?><w:document {w}><w:body>{body}</w:body></w:document>')
        z.writestr("word/_rels/document.xml.rels",
                   '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
                   'relationships"><Relationship Id="rId1" Type="hyperlink" Target="https://example.com/" '
                   'TargetMode="External"/></Relationships>')

def xlsx():
    import openpyxl
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Budget"
    ws.append(["Item", "Cost"])
    ws.append(["Paper", 12])
    wb.create_sheet("Notes")["A1"] = "second sheet"
    wb.save(path("budget.xlsx"))


def pptx():
    # python3-pptx is not packaged: the smallest presentation package, by hand.
    ns_p = "http://schemas.openxmlformats.org/presentationml/2006/main"
    ns_a = "http://schemas.openxmlformats.org/drawingml/2006/main"
    ns_r = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    pres = (f'<p:presentation xmlns:p="{ns_p}" xmlns:r="{ns_r}"><p:sldIdLst>'
            '<p:sldId id="256" r:id="rId2"/><p:sldId id="257" r:id="rId1"/></p:sldIdLst></p:presentation>')
    rels = ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Target="slides/slide2.xml"/><Relationship Id="rId2" Target="slides/slide1.xml"/>'
            '</Relationships>')

    def slide(text):
        return (f'<p:sld xmlns:p="{ns_p}" xmlns:a="{ns_a}"><p:cSld><p:spTree><p:sp><p:txBody>'
                f'<a:p><a:r><a:t>{text}</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>')
    with zipfile.ZipFile(path("deck.pptx"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("ppt/presentation.xml", pres)
        z.writestr("ppt/_rels/presentation.xml.rels", rels)
        z.writestr("ppt/slides/slide1.xml", slide("Opening words"))
        z.writestr("ppt/slides/slide2.xml", slide("Closing words"))


def odf():
    from odf.opendocument import OpenDocumentText, OpenDocumentSpreadsheet, OpenDocumentPresentation
    from odf.text import H, P
    from odf.table import Table, TableRow, TableCell
    from odf.draw import Page, Frame, TextBox
    from odf.style import MasterPage, PageLayout
    t = OpenDocumentText()
    t.text.addElement(H(outlinelevel=2, text="Minutes"))
    t.text.addElement(P(text="Decisions were made."))
    t.save(path("minutes.odt"))
    s = OpenDocumentSpreadsheet()
    table = Table(name="Stock")
    for row in (("Thing", "Count"), ("Cups", "4")):
        tr = TableRow()
        for value in row:
            cell = TableCell()
            cell.addElement(P(text=value))
            tr.addElement(cell)
        table.addElement(tr)
    s.spreadsheet.addElement(table)
    s.save(path("stock.ods"))
    p = OpenDocumentPresentation()
    layout = PageLayout(name="L")
    p.automaticstyles.addElement(layout)
    master = MasterPage(name="M", pagelayoutname=layout)
    p.masterstyles.addElement(master)
    page = Page(masterpagename=master)
    frame = Frame(width="10cm", height="2cm", x="1cm", y="1cm")
    box = TextBox()
    box.addElement(P(text="Slide text"))
    frame.addElement(box)
    page.addElement(frame)
    p.presentation.addElement(page)
    p.save(path("talk.odp"))


def epub():
    with zipfile.ZipFile(path("book.epub"), "w") as z:
        z.writestr("mimetype", "application/epub+zip", compress_type=zipfile.ZIP_STORED)
        z.writestr("META-INF/container.xml",
                   '<container xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>'
                   '<rootfile full-path="OEBPS/content.opf"/></rootfiles></container>')
        z.writestr("OEBPS/content.opf",
                   '<package xmlns="http://www.idpf.org/2007/opf"><manifest>'
                   '<item id="c1" href="text/one.xhtml"/><item id="c2" href="text/two.xhtml"/></manifest>'
                   '<spine><itemref idref="c2"/><itemref idref="c1"/></spine></package>')
        z.writestr("OEBPS/text/one.xhtml",
                   '<html xmlns="http://www.w3.org/1999/xhtml"><body><h1>Chapter One</h1>'
                   '<p>See <a href="https://example.org/">the site</a>.</p></body></html>')
        z.writestr("OEBPS/text/two.xhtml",
                   '<html xmlns="http://www.w3.org/1999/xhtml"><body><h2>Preface</h2><ul><li>a</li><li>b</li></ul>'
                   '</body></html>')


def pdfs():
    from reportlab.pdfgen import canvas
    c = canvas.Canvas(path("report.pdf"))
    c.drawString(72, 720, "Annual report text")
    c.save()
    c = canvas.Canvas(path("locked.pdf"), encrypt="secret")
    c.drawString(72, 720, "hidden")
    c.save()


def hostile():
    # Two end-of-directory records after the directory.
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        z.writestr("word/document.xml", "<x/>")
    data = buf.getvalue()
    end = data.rfind(b"PK\x05\x06")
    write("two_ends.docx", data + data[end:])
    write("two_ends.doc", b"\xd0\xcf\x11\xe0" + b"legacy" + data[end:])
    # 100,001 entries.
    with zipfile.ZipFile(path("many.docx"), "w") as z:
        for i in range(100_001):
            z.writestr(f"e{i}", b"")
    # Duplicate names.
    import warnings
    warnings.simplefilter("ignore")
    with zipfile.ZipFile(path("duplicate.docx"), "w") as z:
        z.writestr("word/document.xml", "<a/>")
        z.writestr("word/document.xml", "<b/>")
    # A part that inflates far past its budget.
    with zipfile.ZipFile(path("bomb.docx"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("word/document.xml", b"<w:document xmlns:w='w'>" + b" " * (80 << 20) + b"</w:document>")
    # XML nested deeper than any document needs.
    with zipfile.ZipFile(path("deep.docx"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("word/document.xml", "<a>" * 5000 + "</a>" * 5000)
    # OOXML in an OLE container: what an encrypted Word file is.
    write("encrypted.docx", b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + b"\0" * 4096)
    write("deep.rtf", b"{\\rtf1 " + b"{" * 10000 + b"x" + b"}" * 10000 + b"}")
    write("bin.rtf", b"{\\rtf1 text \\bin999999999 x}")


for make in (docx, word_runs, xlsx, pptx, odf, epub, pdfs, hostile):
    make()
