"""The Inter faces the look embeds: Debian's Inter OTFs (CFF) as TrueType, with a legacy 'kern'
table flattened from their GPOS kerning (JUCE kerns only from 'kern'), and "Inter Tabular": the
Regular face with its tabular figures in the character map."""

from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables._g_l_y_f import Glyph
from fontTools.ttLib.tables._k_e_r_n import KernTable_format_0

INTER_DIR = "/usr/share/fonts/opentype/inter"
MAX_ERROR_UNITS = 1.0  # cubic to quadratic conversion tolerance, in font units
# A format 0 subtable's length is 16 bits: at most this many pairs fit in one.
MAX_PAIRS_PER_SUBTABLE = 10000


def to_truetype(font):
    """Replaces the CFF outlines by quadratic TrueType outlines, in place."""
    glyph_order = font.getGlyphOrder()
    glyph_set = font.getGlyphSet()
    glyphs = {}
    for name in glyph_order:
        tt_pen = TTGlyphPen(None)
        glyph_set[name].draw(Cu2QuPen(tt_pen, MAX_ERROR_UNITS, reverse_direction=True))
        glyphs[name] = tt_pen.glyph()

    del font["CFF "]
    glyf = font["glyf"] = newTable("glyf")
    glyf.glyphOrder = glyph_order
    glyf.glyphs = glyphs
    font["loca"] = newTable("loca")
    maxp = font["maxp"]
    maxp.tableVersion = 0x00010000
    for field in ("maxZones", "maxTwilightPoints", "maxStorage", "maxFunctionDefs", "maxInstructionDefs",
                  "maxStackElements", "maxSizeOfInstructions", "maxComponentElements"):
        setattr(maxp, field, 0)
    maxp.maxZones = 1
    maxp.maxComponentDepth = 0
    font["head"].glyphDataFormat = 0
    font["head"].indexToLocFormat = 0
    post = font["post"]
    post.formatType = 2.0
    post.extraNames = []
    post.mapping = {}
    post.glyphOrder = glyph_order
    font.sfntVersion = "\x00\x01\x00\x00"
    for name in glyph_order:
        glyphs[name].recalcBounds(glyf)


def latin1_glyphs(font):
    cmap = font.getBestCmap()
    return {code: cmap[code] for code in range(0x20, 0x100) if code in cmap}


def _pair_value(subtable, first, second):
    """(applies, x advance) of one PairPos subtable for first, second."""
    coverage = subtable.Coverage.glyphs
    if first not in coverage:
        return False, 0
    if subtable.Format == 1:
        pair_set = subtable.PairSet[coverage.index(first)]
        for record in pair_set.PairValueRecord:
            if record.SecondGlyph == second:
                value = record.Value1
                return True, getattr(value, "XAdvance", 0) if value is not None else 0
        return False, 0
    class1 = subtable.ClassDef1.classDefs.get(first, 0) if subtable.ClassDef1 else 0
    class2 = subtable.ClassDef2.classDefs.get(second, 0) if subtable.ClassDef2 else 0
    record = subtable.Class1Record[class1].Class2Record[class2]
    value = record.Value1
    return True, getattr(value, "XAdvance", 0) if value is not None else 0


def gpos_kern_pairs(font, glyph_names):
    """The 'kern' feature's pair adjustments among glyph_names: per lookup the first subtable
    that covers a pair decides, lookups add up."""
    gpos = font["GPOS"].table
    lookup_indices = sorted({i for record in gpos.FeatureList.FeatureRecord if record.FeatureTag == "kern"
                             for i in record.Feature.LookupListIndex})
    subtables_by_lookup = []
    for index in lookup_indices:
        lookup = gpos.LookupList.Lookup[index]
        subtables = []
        for subtable in lookup.SubTable:
            if lookup.LookupType == 9:
                if subtable.ExtensionLookupType != 2:
                    continue
                subtable = subtable.ExtSubTable
            elif lookup.LookupType != 2:
                continue
            subtables.append(subtable)
        subtables_by_lookup.append(subtables)

    pairs = {}
    names = sorted(set(glyph_names), key=font.getGlyphID)
    for first in names:
        for second in names:
            total = 0
            for subtables in subtables_by_lookup:
                for subtable in subtables:
                    applies, value = _pair_value(subtable, first, second)
                    if applies:
                        total += value
                        break
            if total != 0:
                pairs[(first, second)] = total
    return pairs


def add_kern_table(font):
    pairs = gpos_kern_pairs(font, latin1_glyphs(font).values())
    kern = font["kern"] = newTable("kern")
    kern.version = 0
    kern.kernTables = []
    items = sorted(pairs.items(), key=lambda item: (font.getGlyphID(item[0][0]), font.getGlyphID(item[0][1])))
    for start in range(0, len(items), MAX_PAIRS_PER_SUBTABLE):
        subtable = KernTable_format_0()
        subtable.version = 0
        subtable.format = 0
        subtable.coverage = 1  # horizontal
        subtable.tupleIndex = None
        subtable.kernTable = dict(items[start:start + MAX_PAIRS_PER_SUBTABLE])
        kern.kernTables.append(subtable)
    return len(pairs)


def use_tabular_figures(font):
    """Maps every character whose glyph the 'tnum' feature replaces to the replacement."""
    gsub = font["GSUB"].table
    mapping = {}
    for record in gsub.FeatureList.FeatureRecord:
        if record.FeatureTag != "tnum":
            continue
        for index in record.Feature.LookupListIndex:
            lookup = gsub.LookupList.Lookup[index]
            for subtable in lookup.SubTable:
                if lookup.LookupType == 7:
                    if subtable.ExtensionLookupType != 1:
                        continue
                    subtable = subtable.ExtSubTable
                elif lookup.LookupType != 1:
                    continue
                for source, target in subtable.mapping.items():
                    mapping.setdefault(source, target)
    changed = 0
    for table in font["cmap"].tables:
        if not table.isUnicode():
            continue
        for code, name in list(table.cmap.items()):
            if name in mapping:
                table.cmap[code] = mapping[name]
                changed += 1
    return changed


def rename_family(font, family):
    name_table = font["name"]
    style = name_table.getDebugName(2) or "Regular"
    full = f"{family} {style}" if style != "Regular" else family
    postscript = family.replace(" ", "") + "-" + style.replace(" ", "")
    for record in list(name_table.names):
        if record.nameID in (16, 17, 21, 22):
            name_table.removeNames(nameID=record.nameID)
    for name_id, text in ((1, family), (3, f"{postscript};lookassets"), (4, full), (6, postscript)):
        name_table.setName(text, name_id, 3, 1, 0x409)
        if name_table.getName(name_id, 1, 0, 0) is not None:
            name_table.setName(text, name_id, 1, 0, 0)


def build(style, tabular=False):
    """Returns (font, facts) for one Inter style; the font is not saved yet."""
    font = TTFont(f"{INTER_DIR}/Inter-{style}.otf", recalcTimestamp=False, recalcBBoxes=True)
    to_truetype(font)
    facts = {}
    if style == "SemiBold":
        # One word, as the family's other styles are named ("Semi Bold" in the source).
        for record in font["name"].names:
            if record.nameID in (2, 17) and record.toUnicode() == "Semi Bold":
                record.string = "SemiBold"
    if tabular:
        facts["tabular characters"] = use_tabular_figures(font)
        rename_family(font, "Inter Tabular")
    facts["kern pairs"] = add_kern_table(font)
    return font, facts
