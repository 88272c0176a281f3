# A 60-page PDF for the PDF bench: on each page a heading line and paragraphs of running text, some
# holding Markdown markers. Usage: make_long_pdf.py <output.pdf>
import sys

from reportlab.lib.pagesizes import A4
from reportlab.pdfgen import canvas

c = canvas.Canvas(sys.argv[1], pagesize=A4)
for page in range(60):
    y = 800
    c.drawString(72, y, f"Section {page + 1}")
    y -= 30
    for para in range(8):
        for line in range(4):
            c.drawString(72, y, f"Paragraph {para} line {line} of page {page}: words of running text *with* marks_")
            y -= 14
        y -= 14
    c.showPage()
c.save()
