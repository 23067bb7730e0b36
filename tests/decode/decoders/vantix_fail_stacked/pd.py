# SPDX-License-Identifier: MIT
import sigrokdecode as srd

class Decoder(srd.Decoder):
    api_version = 3
    id = 'vantix_fail_stacked'
    name = 'Fail stacked'
    longname = 'Failing stacked test decoder'
    desc = 'Raises on a packet from the decoder below.'
    license = 'gplv2+'
    inputs = ['uart']
    outputs = []
    tags = ['Debug/trace']
    options = (
        {'id': 'after', 'desc': 'Packets before failing', 'default': 4},
    )
    annotations = (
        ('packet', 'Packet'),
    )

    def __init__(self):
        self.packets = 0

    def reset(self):
        self.packets = 0

    def start(self):
        self.out_ann = self.register(srd.OUTPUT_ANN)

    def decode(self, ss, es, data):
        self.packets += 1
        if self.packets > self.options['after']:
            raise KeyError('packet %d' % self.packets)
        self.put(ss, es, self.out_ann, [0, ['Packet %d' % self.packets]])
