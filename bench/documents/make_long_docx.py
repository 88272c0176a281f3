# A 200-page Word document for the DOCX benches: headings, paragraphs with a bold run, a bullet
# item per page and a table every tenth page. Usage: make_long_docx.py <output.docx>
import sys

import docx

d = docx.Document()
for page in range(200):
    d.add_heading(f"Section {page + 1}", level=2)
    for para in range(6):
        p = d.add_paragraph(f"Paragraph {para} of page {page}: " + "words of running text " * 8)
        p.add_run(" bold tail").bold = True
    d.add_paragraph("an item", style="List Bullet")
    if page % 10 == 0:
        t = d.add_table(rows=4, cols=3)
        for r in range(4):
            for c in range(3):
                t.cell(r, c).text = f"r{r}c{c}"
d.save(sys.argv[1])
